// Rows of things that can be selected: a checkbox, the small picture and title opening the thing,
// and its tags as coloured chips that open the tag's page.
import "./browse.css";
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import type { Tag } from "../api";
import { fmtNumber, t } from "../i18n";
import { href } from "../router";
import { Thumb, VirtualList } from "./common";
import { useProgressive } from "./progressive";
import type { Selection } from "./selection";
import { Chip } from "./tags";

export interface ThingRow {
  id: number;
  title: string;
  sub: string;
  picture: string | null;
  small?: boolean;
  tags: Pick<Tag, "id" | "title" | "style">[];
}

const kRowHeight = 64;
const kChipsShown = 2;

export function SelectAll({ rows, selection }: { rows: ThingRow[]; selection: Selection }) {
  const ids = rows.map((r) => r.id);
  const all = ids.length > 0 && ids.every((id) => selection.has(id));
  const some = ids.some((id) => selection.has(id));
  return (
    <label class="select-all">
      <input
        type="checkbox"
        checked={all}
        indeterminate={some && !all}
        onChange={(e) => selection.setAll(ids, e.currentTarget.checked)}
      />
      {t("bulk.selectAll", { count: fmtNumber(ids.length) })}
    </label>
  );
}

// hide: a tag every row carries (the tag page's own), not drawn as a chip; end: what a row shows
// after its chips (a quantity's − and +).
export function ThingList({
  rows,
  selection,
  label,
  hide,
  end,
}: {
  rows: ThingRow[];
  selection: Selection;
  label: string;
  hide?: number;
  end?: (row: ThingRow) => ComponentChildren;
}) {
  const ids = rows.map((r) => r.id);
  return (
    <VirtualList
      items={rows}
      rowHeight={kRowHeight}
      label={label}
      row={(r, i) => {
        const chips = r.tags.filter((g) => g.id !== hide);
        return (
          <div class={`row pick-row${selection.has(r.id) ? " picked" : ""}`}>
            <span class="pick">
              <input
                type="checkbox"
                checked={selection.has(r.id)}
                aria-label={t("bulk.selectOne", { title: r.title })}
                onClick={(e) => {
                  e.preventDefault();
                  selection.click(ids, i, e.shiftKey);
                }}
              />
            </span>
            <a class="row row-link" href={href.thing(r.id)}>
              <Thumb image={r.picture} small={r.small} />
              <span class="row-main">
                <span class="row-title">{r.title}</span>
                {r.sub && <span class="row-sub">{r.sub}</span>}
              </span>
            </a>
            {chips.length > 0 && (
              <span class="row-chips">
                {chips.slice(0, kChipsShown).map((g) => (
                  <Chip key={g.id} tag={g} link />
                ))}
                {chips.length > kChipsShown && <span class="more-chips">+{fmtNumber(chips.length - kChipsShown)}</span>}
              </span>
            )}
            {end?.(r)}
          </div>
        );
      }}
    />
  );
}

const kLayoutKey = "cubbyhold.thingLayout";

export type ThingLayout = "rows" | "grid";

// Rows or a grid of small pictures, remembered per device.
export function useThingLayout(): [ThingLayout, (layout: ThingLayout) => void] {
  const [layout, setLayout] = useState<ThingLayout>(() => {
    try {
      return localStorage.getItem(kLayoutKey) === "grid" ? "grid" : "rows";
    } catch {
      return "rows";
    }
  });
  const choose = (next: ThingLayout) => {
    setLayout(next);
    try {
      localStorage.setItem(kLayoutKey, next);
    } catch {
      // Storage refused: remembered for this page only.
    }
  };
  return [layout, choose];
}

export function LayoutSwitch({ value, onChange }: { value: ThingLayout; onChange: (layout: ThingLayout) => void }) {
  return (
    <div class="layout-switch" role="group" aria-label={t("layout.label")}>
      {(["rows", "grid"] as const).map((layout) => (
        <button
          key={layout}
          type="button"
          class="button"
          aria-pressed={value === layout}
          onClick={() => onChange(layout)}
        >
          {t(layout === "rows" ? "layout.rows" : "layout.grid")}
        </button>
      ))}
    </div>
  );
}

// The things as a grid of their small pictures, each opening the thing.
export function ThingGrid({ rows, label }: { rows: ThingRow[]; label: string }) {
  const shown = useProgressive(rows.length, 48);
  return (
    <ul class="thing-grid" aria-label={label} aria-busy={shown < rows.length || undefined}>
      {rows.slice(0, shown).map((r) => (
        <li key={r.id}>
          <a class="grid-tile" href={href.thing(r.id)}>
            <Thumb image={r.picture} small={r.small} size={144} />
            <span class="grid-title">{r.title}</span>
          </a>
        </li>
      ))}
    </ul>
  );
}
