import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { api } from "../api";
import type { Place } from "../api";
import { t } from "../i18n";
import { placesChanged } from "../places";
import type { PlaceIndex } from "../places";
import { href } from "../router";
import { ErrorLine, Icon, useAction } from "./common";

const kJoin = " › ";
let measurer: CanvasRenderingContext2D | null = null;

// The shortenings of a path, longest first: whole; then the places after the first given way to
// "…" from the second on; then the first as well; then the last alone.
function shortenings(titles: string[]): string[] {
  const out = [titles.join(kJoin)];
  const last = titles.length - 1;
  for (let from = 1; from < last; from++) out.push([titles[0], "…", ...titles.slice(from + 1)].join(kJoin));
  if (titles.length > 1) out.push(["…", titles[last]].join(kJoin));
  out.push(titles[last]);
  return out;
}

// A path of places on one line that keeps its end: when it is too long, the places in the middle
// give way to "…" first, then the first one; the last, which holds the thing, is cut only when it
// alone is wider than the line. The whole path is the title (hover), is what screen readers
// read, and is shown wrapped after a long press.
export function PathText({ titles }: { titles: string[] }) {
  const ref = useRef<HTMLSpanElement>(null);
  const [whole, setWhole] = useState(false);
  const [shown, setShown] = useState(() => titles.join(kJoin));
  const key = titles.join("\u0000");
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || titles.length === 0) return;
    const fit = () => {
      measurer ??= document.createElement("canvas").getContext("2d");
      if (!measurer) return;
      measurer.font = getComputedStyle(el).font;
      const room = el.clientWidth;
      const options = shortenings(titles);
      setShown(options.find((text) => measurer!.measureText(text).width <= room) ?? options[options.length - 1]);
    };
    fit();
    const observer = new ResizeObserver(fit);
    observer.observe(el);
    return () => observer.disconnect();
  }, [key]);
  if (titles.length === 0) return null;
  const full = titles.join(kJoin);
  return (
    <span
      ref={ref}
      class={whole ? "path whole" : "path"}
      title={full}
      onContextMenu={(e) => {
        e.preventDefault();
        setWhole((w) => !w);
      }}
    >
      <span class="sr-only">{full}</span>
      <span class="path-text" aria-hidden="true">
        {whole ? full : shown}
      </span>
    </span>
  );
}

// The places from the top down to placeId; on the place's own page (self) the heading names the
// last one, so the trail stops above it.
export function Breadcrumbs({ index, placeId, self }: { index: PlaceIndex; placeId: number; self: boolean }) {
  const path = index.path(placeId);
  const shown = self ? path.slice(0, -1) : path;
  return (
    <nav class="crumbs" aria-label={t("place.breadcrumbs")}>
      <ol>
        <li>
          <a href={href.places()}>{t("nav.places")}</a>
        </li>
        {shown.map((p) => (
          <li key={p.id}>
            <a href={href.place(p.id)}>{p.title}</a>
          </li>
        ))}
      </ol>
    </nav>
  );
}

export function PlaceRows({ places, index }: { places: Place[]; index: PlaceIndex }) {
  if (places.length === 0) return null;
  return (
    <ul class="rows">
      {places.map((p) => {
        const inside = index.childrenOf(p.id).length;
        return (
          <li key={p.id}>
            <a class="row" href={href.place(p.id)}>
              <span class="thumb empty" aria-hidden="true">
                <Icon name="places" size={22} />
              </span>
              <span class="row-main">
                <span class="row-title">{p.title}</span>
                {inside > 0 && <span class="row-sub">{t("place.childCount", { count: inside })}</span>}
              </span>
              <Icon name="chevron" />
            </a>
          </li>
        );
      })}
    </ul>
  );
}

export function AddPlaceForm({ parentId, onAdded }: { parentId: number | null; onAdded?: () => void }) {
  const [title, setTitle] = useState("");
  const action = useAction();
  const id = `add-place-${parentId ?? "top"}`;
  return (
    <form
      class="inline-form"
      onSubmit={async (e) => {
        e.preventDefault();
        const ok = await action.run(async () => {
          await api.addPlace(title.trim(), parentId);
          placesChanged();
          onAdded?.();
        });
        if (ok) setTitle("");
      }}
    >
      <label for={id}>{parentId === null ? t("place.addTop") : t("place.addChild")}</label>
      <div class="inline">
        <input
          id={id}
          value={title}
          required
          placeholder={t("place.titlePlaceholder")}
          onInput={(e) => setTitle(e.currentTarget.value)}
        />
        <button class="button primary" type="submit" disabled={action.busy}>
          {t("common.add")}
        </button>
      </div>
      <ErrorLine error={action.error} />
    </form>
  );
}
