import { useEffect, useMemo, useState } from "preact/hooks";
import { encode } from "uqr";
import { api, sentence } from "../api";
import type { Thing } from "../api";
import { t } from "../i18n";
import { usePlaceIndex } from "../places";
import type { PlaceIndex } from "../places";
import { go, href } from "../router";
import type { Route } from "../router";
import { keepSheet, sheetIds } from "../labels";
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

export function Labels({ route }: { route: Route }) {
  const placeIds = sheetIds(route.query.get("p"));
  const thingIds = sheetIds(route.query.get("t"));
  const { index, error } = usePlaceIndex();
  const things = useLoad(() => Promise.all(thingIds.map((id) => api.thing(id))), [thingIds.join(",")]);
  const [picking, setPicking] = useState(false);
  const [warning, setWarning] = useState(false);
  const settings = useLoad(() => api.appSettings(), []);
  const base = appBase(settings.data?.public_url);
  const local = settings.data !== null && !settings.data.public_url && isLoopback(location.hostname);
  useEffect(() => keepSheet(route.query), [route.hash]);
  const set = (places: number[], things: number[]) => go(href.labels(places, things), true);
  const labels = index ? sheet(index, placeIds, things.data ?? []) : [];
  const empty = placeIds.length === 0 && thingIds.length === 0;
  return (
    <main class="page labels-page" id="main">
      <div class="page-head no-print">
        <h1>{t("labels.title")}</h1>
        <div class="head-actions">
          <button type="button" class="button" onClick={() => setPicking(true)}>
            <Icon name="plus" /> {t("labels.addPlace")}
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
      <ThingFinder onPick={(id) => !thingIds.includes(id) && set(placeIds, [...thingIds, id])} />
      <ErrorLine error={error || things.error} />
      {(!index || things.loading) && !empty && <Loading />}
      {empty && <p class="muted no-print">{t("labels.empty")}</p>}
      {labels.length > 0 && (
        <ul class="sheet" aria-label={t("labels.sheet")}>
          {labels.map((l) => (
            <li key={l.key} class="label">
              <QrCode text={base + l.hash} label={t("labels.code", { title: l.title })} />
              <div class="label-text">
                <strong>{l.title}</strong>
                <span>{l.path}</span>
              </div>
              <button
                type="button"
                class="icon-button no-print"
                aria-label={t("labels.remove", { title: l.title })}
                onClick={() =>
                  l.kind === "p"
                    ? set(
                        placeIds.filter((x) => x !== l.id),
                        thingIds,
                      )
                    : set(
                        placeIds,
                        thingIds.filter((x) => x !== l.id),
                      )
                }
              >
                <Icon name="close" />
              </button>
            </li>
          ))}
        </ul>
      )}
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
          onPick={(id) => {
            if (id !== null && !placeIds.includes(id)) set([...placeIds, id], thingIds);
          }}
          onClose={() => setPicking(false)}
        />
      )}
    </main>
  );
}

interface Label {
  key: string;
  kind: "p" | "t";
  id: number;
  title: string;
  path: string;
  hash: string;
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

// Finds things by title to put on the sheet.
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
              <button type="button" class="row-button" onClick={() => (onPick(h.id), setQ(""))}>
                <Icon name="plus" size={18} /> {h.title}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
