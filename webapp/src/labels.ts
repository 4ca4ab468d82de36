// The labels sheet chosen so far, kept for the browser tab, so that a place's or a thing's page
// can add one more label to it.
import { href } from "./router";

const kSelection = "cubbyhold.labels";

// The ids in a list such as "12,40" from the address; anything else in it is dropped.
export function sheetIds(text: string | null): number[] {
  return (text ?? "")
    .split(",")
    .map(Number)
    .filter((n) => Number.isSafeInteger(n) && n > 0);
}

// The labels page with one more place or thing added to the sheet chosen so far.
export function labelsWith(kind: "p" | "t", id: number): string {
  let q = new URLSearchParams();
  try {
    q = new URLSearchParams(sessionStorage.getItem(kSelection) ?? "");
  } catch {
    // No storage: the sheet starts with this one label.
  }
  const places = sheetIds(q.get("p"));
  const things = sheetIds(q.get("t"));
  const list = kind === "p" ? places : things;
  if (!list.includes(id)) list.push(id);
  return href.labels(places, things);
}

export function keepSheet(query: URLSearchParams) {
  try {
    sessionStorage.setItem(kSelection, query.toString());
  } catch {
    // The selection then lives in the address only.
  }
}
