// The labels sheet: the formats of the common label sheets, and the selection kept for the
// browser tab, so that the labels page can offer to bring back what was chosen before.
import type { Key } from "./i18n";

const kSelection = "cubbyhold.labels";
const kFormat = "cubbyhold.labelFormat";

// One sheet of labels; lengths in millimetres, as the makers give them.
export interface SheetFormat {
  id: string;
  name: Key;
  page: "A4" | "letter";
  pageWidth: number;
  pageHeight: number;
  columns: number;
  rows: number;
  width: number;
  height: number;
  top: number;
  left: number;
  gap: number; // between columns
}

const a4 = { page: "A4", pageWidth: 210, pageHeight: 297 } as const;

export const sheetFormats: SheetFormat[] = [
  {
    id: "a4-3x8",
    name: "labels.format.a4-3x8",
    ...a4,
    columns: 3,
    rows: 8,
    width: 70,
    height: 37,
    top: 0.5,
    left: 0,
    gap: 0,
  },
  {
    id: "a4-2x7",
    name: "labels.format.a4-2x7",
    ...a4,
    columns: 2,
    rows: 7,
    width: 99.1,
    height: 38.1,
    top: 15.15,
    left: 4.65,
    gap: 2.5,
  },
  {
    id: "a4-3x7",
    name: "labels.format.a4-3x7",
    ...a4,
    columns: 3,
    rows: 7,
    width: 63.5,
    height: 38.1,
    top: 15.15,
    left: 7.25,
    gap: 2.5,
  },
  {
    id: "a4-4x10",
    name: "labels.format.a4-4x10",
    ...a4,
    columns: 4,
    rows: 10,
    width: 48.5,
    height: 25.4,
    top: 21.5,
    left: 8,
    gap: 0,
  },
  {
    id: "letter-3x10",
    name: "labels.format.letter-3x10",
    page: "letter",
    pageWidth: 215.9,
    pageHeight: 279.4,
    columns: 3,
    rows: 10,
    width: 66.7,
    height: 25.4,
    top: 12.7,
    left: 4.7,
    gap: 3.2,
  },
];

export function sheetFormat(id: string | null): SheetFormat {
  return sheetFormats.find((f) => f.id === id) ?? sheetFormats[0];
}

// The ids in a list such as "12,40" from the address; anything else in it is dropped.
export function sheetIds(text: string | null): number[] {
  return (text ?? "")
    .split(",")
    .map(Number)
    .filter((n) => Number.isSafeInteger(n) && n > 0);
}

export interface Selection {
  places: number[];
  things: number[];
}

// What the labels page showed last in this tab.
export function keptSheet(): Selection {
  try {
    const q = new URLSearchParams(sessionStorage.getItem(kSelection) ?? "");
    return { places: sheetIds(q.get("p")), things: sheetIds(q.get("t")) };
  } catch {
    return { places: [], things: [] };
  }
}

export function keepSheet(selection: Selection) {
  try {
    const q = new URLSearchParams();
    if (selection.places.length) q.set("p", selection.places.join(","));
    if (selection.things.length) q.set("t", selection.things.join(","));
    sessionStorage.setItem(kSelection, q.toString());
  } catch {
    // The selection then lives in the address only.
  }
}

export function storedFormat(): string | null {
  try {
    return localStorage.getItem(kFormat);
  } catch {
    return null;
  }
}

export function storeFormat(id: string) {
  try {
    localStorage.setItem(kFormat, id);
  } catch {
    // The format is then asked again next time.
  }
}
