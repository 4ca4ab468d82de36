import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { encode } from "uqr";
import { api, sentence } from "../api";
import type { Thing } from "../api";
import { fmtNumber, t } from "../i18n";
import { usePlaceIndex } from "../places";
import type { PlaceIndex } from "../places";
import { go, href } from "../router";
import type { Route } from "../router";
import { keepSheet, keptSheet, sheetFormat, sheetFormats, sheetIds, storeFormat, storedFormat } from "../labels";
import type { Selection, SheetFormat } from "../labels";
import { runSearch } from "../search";
import { Confirm, ErrorLine, Icon, Loading, useLoad } from "../ui/common";
import { PlacePicker } from "../ui/picker";

// A QR code as one SVG path of its dark modules.
function QrCode({ text, label }: { text: string; label: string }) {
  const d = useMemo(() => {
    const qr = encode(text, { ecc: "M", border: 2 });
    let path = "";
    qr.data.forEach((row, y) => row.forEach((dark, x) => dark && (path += `M${x} ${y}h1v1h-1z`)));
    return { path, size: qr.size };
  }, [text]);
  return (
    <svg class="qr" viewBox={`0 0 ${d.size} ${d.size}`} role="img" aria-label={label} shape-rendering="crispEdges">
      <rect width={d.size} height={d.size} fill="#fff" />
      <path d={d.path} fill="#000" />
    </svg>
  );
}

// The address labels carry: the household's public one when the service has it, else the one
// this page was opened from.
function appBase(publicUrl: string | undefined): string {
  if (publicUrl) return publicUrl.replace(/\/+$/, "") + "/";
  return `${location.origin}${location.pathname}`;
}

// An address only this computer can open: a label carrying it is useless to a phone.
function isLoopback(host: string): boolean {
  return host === "localhost" || host.endsWith(".localhost") || host === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(host);
}

interface Label {
  key: string;
  kind: "p" | "t";
  id: number;
  title: string;
  path: string;
  hash: string;
}

// The address of the labels page for a selection, keeping the sheet's first label.
function labelsAddress(selection: Selection, start: number): string {
  const base = href.labels(selection.places, selection.things);
  if (start <= 1) return base;
  return `${base}${base.includes("?") ? "&" : "?"}start=${start}`;
}

export function Labels({ route }: { route: Route }) {
  const selection: Selection = { places: sheetIds(route.query.get("p")), things: sheetIds(route.query.get("t")) };
  const { places: placeIds, things: thingIds } = selection;
  const [format, setFormat] = useState<SheetFormat>(() => sheetFormat(storedFormat()));
  const perSheet = format.columns * format.rows;
  const start = Math.min(Math.max(Number(route.query.get("start")) || 1, 1), perSheet);
  // What an earlier visit chose, read before this visit's selection replaces it.
  const [earlier] = useState(keptSheet);
  const { index, error } = usePlaceIndex();
  const things = useLoad(() => Promise.all(thingIds.map((id) => api.thing(id))), [thingIds.join(",")]);
  const [picking, setPicking] = useState(false);
  const [warning, setWarning] = useState(false);
  const settings = useLoad(() => api.appSettings(), []);
  const base = appBase(settings.data?.public_url);
  const local = settings.data !== null && !settings.data.public_url && isLoopback(location.hostname);
  useEffect(() => keepSheet(selection), [route.hash]);
  const set = (next: Selection, first = start) => go(labelsAddress(next, first), true);
  const labels = index ? sheet(index, placeIds, things.data ?? []) : [];
  const empty = placeIds.length === 0 && thingIds.length === 0;
  const union: Selection = {
    places: [...new Set([...placeIds, ...earlier.places])],
    things: [...new Set([...thingIds, ...earlier.things])],
  };
  const more = union.places.length + union.things.length - placeIds.length - thingIds.length;
  const remove = (l: Label) =>
    set(
      l.kind === "p"
        ? { places: placeIds.filter((x) => x !== l.id), things: thingIds }
        : { places: placeIds, things: thingIds.filter((x) => x !== l.id) },
    );
  return (
    <main class="page labels-page" id="main">
      <div class="page-head no-print">
        <h1>{t("labels.title")}</h1>
        <div class="head-actions">
          <button type="button" class="button" onClick={() => setPicking(true)}>
            <Icon name="plus" /> {t("labels.addPlace")}
          </button>
          <button type="button" class="button" disabled={empty} onClick={() => set({ places: [], things: [] }, 1)}>
            {t("labels.clear")}
          </button>
          <button
            type="button"
            class="button primary"
            disabled={empty || settings.loading}
            onClick={() => (local ? setWarning(true) : print())}
          >
            {t("labels.print")}
          </button>
        </div>
      </div>
      <p class="muted no-print">{t("labels.intro")}</p>
      {local && (
        <p class="notice no-print" role="status">
          {t("labels.loopback", { address: base, key: "PUBLIC_URL" })}
        </p>
      )}
      {more > 0 && (
        <p class="notice no-print">
          {t("labels.earlier", { count: more })}{" "}
          <button type="button" class="button" onClick={() => set(union)}>
            {t("labels.addEarlier")}
          </button>
        </p>
      )}
      <div class="card no-print sheet-settings">
        <div class="field">
          <label for="label-format">{t("labels.format")}</label>
          <select
            id="label-format"
            value={format.id}
            onChange={(e) => {
              const next = sheetFormat(e.currentTarget.value);
              storeFormat(next.id);
              setFormat(next);
              if (start > next.columns * next.rows) set(selection, 1);
            }}
          >
            {sheetFormats.map((f) => (
              <option key={f.id} value={f.id}>
                {t(f.name)}
              </option>
            ))}
          </select>
        </div>
        <div class="field">
          <label for="label-start">{t("labels.start")}</label>
          <input
            id="label-start"
            type="number"
            inputMode="numeric"
            min={1}
            max={perSheet}
            value={start}
            aria-describedby="label-start-hint"
            onChange={(e) =>
              set(selection, Math.min(Math.max(Math.trunc(Number(e.currentTarget.value)) || 1, 1), perSheet))
            }
          />
          <p class="hint" id="label-start-hint">
            {t("labels.startHint", { count: perSheet })}
          </p>
        </div>
      </div>
      <ThingFinder onPick={(id) => !thingIds.includes(id) && set({ places: placeIds, things: [...thingIds, id] })} />
      <ErrorLine error={error || things.error} />
      {(!index || things.loading) && !empty && <Loading />}
      {empty && <p class="muted no-print">{t("labels.empty")}</p>}
      {labels.length > 0 && (
        <section class="card no-print" aria-labelledby="chosen-title">
          <h2 id="chosen-title">
            {t("labels.chosen")} <span class="count">{fmtNumber(labels.length)}</span>
          </h2>
          <ul class="rows">
            {labels.map((l) => (
              <li key={l.key} class="row chosen-label">
                <span class="row-text">
                  <strong>{l.title}</strong>
                  {l.path && <span class="muted">{l.path}</span>}
                </span>
                <button
                  type="button"
                  class="icon-button"
                  aria-label={t("labels.remove", { title: l.title })}
                  onClick={() => remove(l)}
                >
                  <Icon name="close" />
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {labels.length > 0 && <Sheets format={format} labels={labels} skip={start - 1} base={base} />}
      {warning && (
        <Confirm
          title={t("labels.loopbackTitle")}
          text={<p>{t("labels.loopback", { address: base, key: "PUBLIC_URL" })}</p>}
          confirm={t("labels.printAnyway")}
          danger={false}
          onConfirm={() => {
            // Printed once the dialog has closed, or the dialog would be on the sheet.
            setTimeout(() => print(), 100);
            return Promise.resolve();
          }}
          onClose={() => setWarning(false)}
        />
      )}
      {picking && (
        <PlacePicker
          title={t("labels.addPlace")}
          chosen={new Set(placeIds)}
          onPick={(id) => {
            if (id !== null && !placeIds.includes(id)) set({ places: [...placeIds, id], things: thingIds });
          }}
          onClose={() => setPicking(false)}
        />
      )}
    </main>
  );
}

// The printed pages at their real size; on a narrow screen the preview is zoomed out to fit.
function Sheets({ format, labels, skip, base }: { format: SheetFormat; labels: Label[]; skip: number; base: string }) {
  const outer = useRef<HTMLDivElement>(null);
  const [zoom, setZoom] = useState(1);
  useLayoutEffect(() => {
    const el = outer.current;
    if (!el) return;
    const fit = () => setZoom(Math.min(1, el.clientWidth / ((format.pageWidth * 96) / 25.4)));
    fit();
    const observer = new ResizeObserver(fit);
    observer.observe(el);
    return () => observer.disconnect();
  }, [format.pageWidth]);
  const perSheet = format.columns * format.rows;
  const cells: (Label | null)[] = [...Array<null>(skip).fill(null), ...labels];
  const pages: (Label | null)[][] = [];
  for (let i = 0; i < cells.length; i += perSheet) pages.push(cells.slice(i, i + perSheet));
  const qr = Math.min(format.height - 4, format.width * 0.45);
  const style = {
    "--page-w": `${format.pageWidth}mm`,
    "--page-h": `${format.pageHeight}mm`,
    "--label-w": `${format.width}mm`,
    "--label-h": `${format.height}mm`,
    "--sheet-top": `${format.top}mm`,
    "--sheet-left": `${format.left}mm`,
    "--sheet-gap": `${format.gap}mm`,
    "--qr": `${qr}mm`,
    "--columns": String(format.columns),
    zoom: String(zoom),
  };
  return (
    <div class="sheets" ref={outer} aria-label={t("labels.sheet")} role="region">
      {pages.map((cellsOfPage, n) => (
        <ul key={n} class="sheet" style={style} data-format={format.id} data-page={format.page}>
          {cellsOfPage.map((l, i) =>
            l ? (
              <li key={l.key} class="label">
                <QrCode text={base + l.hash} label={t("labels.code", { title: l.title })} />
                <div class="label-text">
                  <FitTitle text={l.title} format={format.id} />
                  {l.path && <span class="label-path">{l.path}</span>}
                </div>
              </li>
            ) : (
              <li key={`skip${i}`} class="label skipped" aria-hidden="true" />
            ),
          )}
        </ul>
      ))}
    </div>
  );
}

// Point sizes a title is tried at, largest first.
const kTitleSizes = [11, 10, 9, 8, 7, 6];

// A title that never leaves its label: the largest size at which it fits on one line, else the
// largest at which it fits on two, else two lines at the smallest size, cut with an ellipsis.
function FitTitle({ text, format }: { text: string; format: string }) {
  const ref = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const fits = () => el.scrollWidth <= el.clientWidth + 0.5 && el.scrollHeight <= el.clientHeight + 0.5;
    for (const lines of [1, 2]) {
      el.dataset.lines = String(lines);
      for (const size of kTitleSizes) {
        el.style.fontSize = `${size}pt`;
        if (fits()) return;
      }
    }
    el.dataset.lines = "cut";
  }, [text, format]);
  return (
    <strong ref={ref} class="label-title" title={text}>
      {text}
    </strong>
  );
}

function sheet(index: PlaceIndex, placeIds: number[], things: Thing[]): Label[] {
  const out: Label[] = [];
  for (const id of placeIds) {
    const p = index.byId.get(id);
    if (!p) continue;
    const path = index.path(id).slice(0, -1);
    out.push({
      key: `p${id}`,
      kind: "p",
      id,
      title: p.title,
      path: path.map((x) => x.title).join(" › "),
      hash: href.place(id),
    });
  }
  for (const th of things) {
    out.push({
      key: `t${th.id}`,
      kind: "t",
      id: th.id,
      title: th.title,
      path: index.pathText(th.place_id),
      hash: href.thing(th.id),
    });
  }
  return out;
}

// Finds things by title to put on the sheet; it stays open for the next one.
function ThingFinder({ onPick }: { onPick: (id: number) => void }) {
  const [q, setQ] = useState("");
  const [found, setFound] = useState<{ id: number; title: string }[]>([]);
  const [hint, setHint] = useState("");
  useEffect(() => {
    const timer = setTimeout(async () => {
      if (!q.trim()) {
        setFound([]);
        setHint("");
        return;
      }
      try {
        const outcome = await runSearch(q);
        if (outcome && "hits" in outcome) {
          setFound(outcome.hits.filter((h) => h.kind === "thing").slice(0, 8));
          setHint("");
        } else if (outcome && "hint" in outcome) {
          setFound([]);
          setHint(outcome.hint);
        }
      } catch (e) {
        setFound([]);
        setHint(sentence(e));
      }
    }, 250);
    return () => clearTimeout(timer);
  }, [q]);
  return (
    <div class="card no-print thing-finder">
      <label for="label-thing">{t("labels.addThing")}</label>
      <input
        id="label-thing"
        type="search"
        value={q}
        placeholder={t("labels.thingPlaceholder")}
        aria-describedby="label-thing-hint"
        onInput={(e) => setQ(e.currentTarget.value)}
      />
      <p class="hint" id="label-thing-hint" aria-live="polite">
        {hint}
      </p>
      {found.length > 0 && (
        <ul class="rows">
          {found.map((h) => (
            <li key={h.id}>
              <button type="button" class="row-button" onClick={() => onPick(h.id)}>
                <Icon name="plus" size={18} /> {h.title}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
