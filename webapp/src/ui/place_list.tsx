// The places inside a place, in the reader's alphabetical order, each with the number of things
// in it and below it; several can be selected and moved into another place at once.
import "./browse.css";
import { useState } from "preact/hooks";
import type { Place, PlaceCount } from "../api";
import { t } from "../i18n";
import type { PlaceIndex } from "../places";
import { href } from "../router";
import { Icon } from "./common";
import { useProgressive } from "./progressive";
import { PlacePicker } from "./picker";
import { useSelection } from "./selection";
import * as undo from "../undo";

export function PlaceList({
  places,
  index,
  counts,
  onChanged,
}: {
  places: Place[];
  index: PlaceIndex;
  counts: Map<number, PlaceCount> | null;
  onChanged: (done: string) => void;
}) {
  const selection = useSelection();
  const [moving, setMoving] = useState(false);
  const shown = useProgressive(places.length, 40);
  if (places.length === 0) return null;
  const ids = places.map((p) => p.id);
  const chosen = places.filter((p) => selection.has(p.id));
  const count = t("count.placesPlain", { count: chosen.length });
  return (
    <>
      {chosen.length > 0 && (
        <div class="bulk-bar" role="region" aria-label={t("bulk.placesRegion")}>
          <span class="bulk-count">{t("bulk.selected", { things: count })}</span>
          <button type="button" class="button small" onClick={() => setMoving(true)}>
            {t("bulk.move")}
          </button>
          <a class="button small" href={href.labels(chosen.map((p) => p.id))}>
            {t("bulk.labels")}
          </a>
          <button type="button" class="button small" onClick={() => selection.clear()}>
            {t("bulk.clear")}
          </button>
        </div>
      )}
      <ul class="rows" aria-busy={shown < places.length || undefined}>
        {places.slice(0, shown).map((p, i) => {
          const c = counts?.get(p.id);
          return (
            <li key={p.id} class={`row pick-row${selection.has(p.id) ? " picked" : ""}`}>
              <span class="pick">
                <input
                  type="checkbox"
                  checked={selection.has(p.id)}
                  aria-label={t("bulk.selectOne", { title: p.title })}
                  onClick={(e) => {
                    e.preventDefault();
                    selection.click(ids, i, e.shiftKey);
                  }}
                />
              </span>
              <a class="row row-link" href={href.place(p.id)}>
                <span class="thumb empty" aria-hidden="true">
                  <Icon name="places" size={22} />
                </span>
                <span class="row-main">
                  <span class="row-title">{p.title}</span>
                  {c && <span class="row-sub">{t("tree.subtreeThings", { count: c.subtree_things })}</span>}
                </span>
                <Icon name="chevron" />
              </a>
            </li>
          );
        })}
      </ul>
      {moving && (
        <PlacePicker
          title={t("bulk.moveTitle", { things: count })}
          exclude={new Set(chosen.flatMap((p) => index.subtreeBottomUp(p.id)))}
          allowTop
          onPick={async (parent) => {
            await undo.movePlaces(chosen, parent);
            selection.clear();
            onChanged(t("bulk.moved", { things: count }));
          }}
          onClose={() => setMoving(false)}
        />
      )}
    </>
  );
}
