// Dialogs opened by a button and cards below the first screenful, as parts that arrive when
// first drawn (see later.tsx and rest.ts): the camera, the scanner and the documents are not
// needed to show a place.
import { later } from "./later";

const nothing = () => null;

export const CaptureSheet = later(() => import("../rest").then((m) => m.CaptureSheet), nothing);
export const ScanSheet = later(() => import("../rest").then((m) => m.ScanSheet), nothing);
export const ScanInto = later(() => import("../rest").then((m) => m.ScanInto), nothing);
export const DeletePlaceDialog = later(() => import("../rest").then((m) => m.DeletePlaceDialog), nothing);
export const Documents = later(() => import("../rest").then((m) => m.Documents), nothing);
export const FieldValuesCard = later(() => import("../rest").then((m) => m.FieldValuesCard), nothing);
export const UpcomingList = later(
  () => import("../rest").then((m) => m.UpcomingList),
  (children) => <section class="card">{children}</section>,
);
