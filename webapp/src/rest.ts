// Everything off the first screen, as one chunk: on a slow network each further file costs a
// round trip, so the parts that wait are fetched together, once, when the first of them is
// needed (or ahead, once the first screen's requests are answered).
export { ThingPage } from "./pages/thing";
export { Search } from "./pages/search";
export { Tags } from "./pages/tags";
export { TagPage } from "./pages/tag";
export { Account } from "./pages/account";
export { Labels } from "./pages/labels";
export { CaptureSheet } from "./ui/capture";
export { ScanSheet } from "./ui/scanner";
export { ScanInto } from "./ui/scan_moves";
export { DeletePlaceDialog } from "./ui/delete_place";
export { Documents } from "./ui/documents";
export { FieldValuesCard } from "./ui/fields";
export { UpcomingList } from "./ui/reminders";
