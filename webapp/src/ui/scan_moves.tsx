import { useState } from "preact/hooks";
import { api, ApiError } from "../api";
import type { Place, Thing } from "../api";
import { t } from "../i18n";
import type { ScanTarget } from "../scan";
import { ScanSheet } from "./scanner";
import * as undo from "../undo";

// On a thing: scan the label of the box it now goes into. A plain number is a place's id here.
export function MoveByScan({ thing, onMoved, onClose }: { thing: Thing; onMoved: () => void; onClose: () => void }) {
  return (
    <ScanSheet
      title={t("scan.moveTitle", { title: thing.title })}
      hint={t("scan.moveHint")}
      onCode={async (target: ScanTarget) => {
        if (target.kind === "thing") throw new ApiError("invalid", 0, t("scan.wantPlace"));
        const place = await api.place(target.id);
        await undo.moveThing(thing, place.id);
        onMoved();
      }}
      onClose={onClose}
    />
  );
}

interface Moved {
  id: number;
  title: string;
  already: boolean;
}

// On a place: the camera stays open and every thing whose label is scanned moves here. A plain
// number is a thing's id here.
export function ScanInto({ place, onClose }: { place: Place; onClose: (moved: number) => void }) {
  const [moved, setMoved] = useState<Moved[]>([]);
  return (
    <ScanSheet
      title={t("scan.intoTitle", { title: place.title })}
      hint={t("scan.intoHint")}
      keepOpen
      onCode={async (target: ScanTarget) => {
        if (target.kind === "place") throw new ApiError("invalid", 0, t("scan.wantThing"));
        const thing = await api.thing(target.id);
        const already = thing.place_id === place.id;
        if (!already) await undo.moveThing(thing, place.id);
        setMoved((list) => [{ id: thing.id, title: thing.title, already }, ...list.filter((m) => m.id !== thing.id)]);
      }}
      onClose={() => onClose(moved.filter((m) => !m.already).length)}
    >
      {moved.length > 0 && (
        <ul class="rows scanned" aria-label={t("scan.movedList")}>
          {moved.map((m) => (
            <li key={m.id} class="capture-item">
              <span>{m.title}</span>
              <span class="muted">{m.already ? t("scan.alreadyHere") : t("scan.movedHere")}</span>
            </li>
          ))}
        </ul>
      )}
    </ScanSheet>
  );
}
