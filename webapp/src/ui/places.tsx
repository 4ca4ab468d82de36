import { useState } from "preact/hooks";
import { api } from "../api";
import type { Place } from "../api";
import { t } from "../i18n";
import { placesChanged } from "../places";
import type { PlaceIndex } from "../places";
import { href } from "../router";
import { ErrorLine, Icon, useAction } from "./common";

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
