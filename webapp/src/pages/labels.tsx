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
import { ErrorLine, Icon, Loading, useLoad } from "../ui/common";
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

function appAddress(hash: string): string {
  return `${location.origin}${location.pathname}${hash}`;
}

export function Labels({ route }: { route: Route }) {
  const placeIds = sheetIds(route.query.get("p"));
  const thingIds = sheetIds(route.query.get("t"));
  const { index, error } = usePlaceIndex();
  const things = useLoad(() => Promise.all(thingIds.map((id) => api.thing(id))), [thingIds.join(",")]);
  const [picking, setPicking] = useState(false);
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
          <button type="button" class="button primary" disabled={empty} onClick={() => print()}>
            {t("labels.print")}
          </button>
        </div>
      </div>
      <p class="muted no-print">{t("labels.intro")}</p>
      <ThingFinder onPick={(id) => !thingIds.includes(id) && set(placeIds, [...thingIds, id])} />
      <ErrorLine error={error || things.error} />
      {(!index || things.loading) && !empty && <Loading />}
      {empty && <p class="muted no-print">{t("labels.empty")}</p>}
      {labels.length > 0 && (
        <ul class="sheet" aria-label={t("labels.sheet")}>
          {labels.map((l) => (
            <li key={l.key} class="label">
              <QrCode text={appAddress(l.hash)} label={t("labels.code", { title: l.title })} />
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
