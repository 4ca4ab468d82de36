// Dialogs opened by a button and cards below the first screenful, as parts that arrive when
// first drawn (see later.tsx): the camera, the scanner and the documents are not needed to
// show a place.
import { later } from "./later";

const nothing = () => null;

export const CaptureSheet = later(() => import("./capture").then((m) => m.CaptureSheet), nothing);
export const ScanSheet = later(() => import("./scanner").then((m) => m.ScanSheet), nothing);
export const ScanInto = later(() => import("./scan_moves").then((m) => m.ScanInto), nothing);
export const DeletePlaceDialog = later(() => import("./delete_place").then((m) => m.DeletePlaceDialog), nothing);
export const Documents = later(() => import("./documents").then((m) => m.Documents), nothing);
export const FieldValuesCard = later(() => import("./fields").then((m) => m.FieldValuesCard), nothing);
export const UpcomingList = later(
  () => import("./reminders").then((m) => m.UpcomingList),
  (children) => <section class="card">{children}</section>,
);
