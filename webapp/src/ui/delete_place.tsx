// Deleting a place, with the choice of what happens to what it holds: deleted with it (from the
// bottom up), or moved to the place above it. Afterwards the dialog says what happened.
import { useState } from "preact/hooks";
import { compareText, t } from "../i18n";
import { placeIndex, placesChanged } from "../places";
import type { PlaceIndex } from "../places";
import { go, href } from "../router";
import * as undo from "../undo";
import { Dialog, ErrorLine, useAction } from "./common";

const kNamesShown = 10;

export function DeletePlaceDialog({
  id,
  title,
  index,
  things,
  photos,
  onClose,
}: {
  id: number;
  title: string;
  index: PlaceIndex;
  // Every thing in the place and below it.
  things: { title: string }[];
  photos: number;
  onClose: () => void;
}) {
  const [done, setDone] = useState<string | null>(null);
  const action = useAction();
  const order = index.subtreeBottomUp(id);
  // Read once: after the deletion the index no longer knows the place.
  const [parent] = useState(() => {
    const parentId = index.byId.get(id)?.parent_id ?? null;
    return parentId !== null ? index.byId.get(parentId) : undefined;
  });
  const direct = things.length;
  const empty = order.length === 1 && direct === 0;
  const names = things
    .map((th) => th.title)
    .sort(compareText)
    .slice(0, kNamesShown);
  const leave = () => go(parent ? href.place(parent.id) : href.places());
  const everything = () =>
    action.run(async () => {
      // The service deletes only places without children: go from the bottom up.
      try {
        await undo.deletePlaces(order);
      } finally {
        placesChanged();
      }
      await placeIndex();
      setDone(
        t("deletePlace.doneAll", {
          title,
          places: t("count.placesPlain", { count: order.length - 1 }),
          things: t("count.things", { count: direct }),
        }),
      );
    });
  const keep = () =>
    action.run(async () => {
      const kept = await undo.deletePlaceKeepingContents(id);
      placesChanged();
      await placeIndex();
      setDone(
        kept.parent_id === null
          ? t("deletePlace.doneEmpty", { title })
          : t("deletePlace.doneKept", {
              title,
              parent: parent?.title ?? "",
              things: t("count.things", { count: kept.moved_things }),
              places: t("count.placesPlain", { count: kept.moved_places }),
            }),
      );
    });
  if (done !== null) {
    return (
      <Dialog title={t("deletePlace.doneTitle")} onClose={leave}>
        <div class="dialog-body">
          <p role="status">{done}</p>
        </div>
        <div class="actions">
          <button type="button" class="button primary" onClick={leave}>
            {parent ? t("deletePlace.toParent", { title: parent.title }) : t("deletePlace.toPlaces")}
          </button>
        </div>
      </Dialog>
    );
  }
  return (
    <Dialog title={t("place.deleteTitle", { title })} onClose={onClose}>
      <div class="dialog-body">
        {empty ? (
          <p>{t("deletePlace.empty", { photos: t("count.photos", { count: photos }) })}</p>
        ) : (
          <>
            <p>
              {t("deletePlace.holds", {
                places: t("count.placesPlain", { count: order.length - 1 }),
                things: t("count.things", { count: direct }),
              })}
            </p>
            {names.length > 0 && (
              <ul class="delete-names">
                {names.map((n, i) => (
                  <li key={i}>{n}</li>
                ))}
                {direct > names.length && <li>{t("deletePlace.andMore", { count: direct - names.length })}</li>}
              </ul>
            )}
            {!parent && <p class="muted">{t("deletePlace.topKeepsNothing")}</p>}
          </>
        )}
      </div>
      <ErrorLine error={action.error} />
      <div class="actions delete-choices">
        {!empty && parent && (
          <button type="button" class="button primary" disabled={action.busy} onClick={keep}>
            {t("deletePlace.keep", { parent: parent.title })}
          </button>
        )}
        <button
          type="button"
          class="button danger"
          disabled={action.busy}
          onClick={empty ? (parent ? keep : everything) : everything}
        >
          {empty ? t("place.delete") : t("deletePlace.everything")}
        </button>
        <button type="button" class="button" onClick={onClose}>
          {t("common.cancel")}
        </button>
      </div>
    </Dialog>
  );
}
