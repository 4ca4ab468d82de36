// The last deletion or move made in the app, offered back for a few seconds: the sentence the
// undo bar shows and the steps that take it back. A deletion comes back from the trash (the
// newest record of its kind and item, since the deletion's answer names none); a move is undone
// by moving back. Pages call these instead of the bare API calls.
import { useEffect, useState } from "preact/hooks";
import { api } from "./api";
import type { Image, KeptContents, Place, Thing, TrashKind, TrashRecord } from "./api";
import { thingsChanged } from "./changes";
import { t } from "./i18n";
import { placeIndex, placesChanged } from "./places";

export interface Offer {
  readonly text: string;
  // Takes the change back and answers the sentence that says so.
  readonly undo: () => Promise<string>;
}

let current: Offer | null = null;
const offerListeners = new Set<(offer: Offer | null) => void>();
const undoneListeners = new Set<() => void>();

function offer(text: string, undo: () => Promise<string>) {
  current = { text, undo };
  offerListeners.forEach((f) => f(current));
}

export function withdraw(o: Offer) {
  if (current !== o) return;
  current = null;
  offerListeners.forEach((f) => f(null));
}

export function useOffer(): Offer | null {
  const [shown, setShown] = useState(current);
  useEffect(() => {
    offerListeners.add(setShown);
    return () => void offerListeners.delete(setShown);
  }, []);
  return shown;
}

// Pages read again after an undo: what came back or moved back is then shown where it is.
export function onUndone(f: () => void): () => void {
  undoneListeners.add(f);
  return () => void undoneListeners.delete(f);
}

export async function take(o: Offer): Promise<string> {
  withdraw(o);
  try {
    return await o.undo();
  } finally {
    placesChanged();
    thingsChanged();
    undoneListeners.forEach((f) => f());
  }
}

// The trash records the deletions just made wrote, in the order of the deletions; none when the
// trash is off (or cannot be read), and then nothing is offered.
async function recordsOf(items: [TrashKind, number][]): Promise<TrashRecord[] | null> {
  let all: TrashRecord[];
  try {
    all = await api.trash();
  } catch {
    return null;
  }
  const out: TrashRecord[] = [];
  for (const [kind, id] of items) {
    const r = all.find((x) => x.kind === kind && x.item_id === id);
    if (!r) return null;
    out.push(r);
  }
  return out;
}

// Restores the newest deletion first: a place deleted after its places is their parent.
async function restoreAll(records: TrashRecord[]) {
  for (const r of [...records].reverse()) await api.restoreTrash(r.id);
}

async function offerRestore(items: [TrashKind, number][], text: (records: TrashRecord[]) => string, back?: string) {
  const records = await recordsOf(items);
  if (!records || records.length === 0) return;
  const title = back ?? records[records.length - 1].title;
  offer(text(records), async () => {
    await restoreAll(records);
    return t("undo.restored", { what: title });
  });
}

function placeContents(things: number, places: number): string {
  const parts: string[] = [];
  if (places > 0) parts.push(t("undo.withPlaces", { count: places }));
  if (things > 0) parts.push(t("undo.withThings", { count: things }));
  return parts.join(t("undo.and"));
}

export async function deleteThing(id: number) {
  await api.deleteThing(id);
  await offerRestore([["thing", id]], ([r]) => t("undo.deletedThing", { title: r.title }));
}

export async function deleteThings(ids: number[]) {
  const done: number[] = [];
  try {
    for (const id of ids) {
      await api.deleteThing(id);
      done.push(id);
    }
  } finally {
    const things = t("count.things", { count: done.length });
    await offerRestore(
      done.map((id) => ["thing", id]),
      () => t("undo.deletedThings", { things }),
      things,
    );
  }
}

// The places from the bottom up, each deleted with its things: the service deletes only places
// without places inside.
export async function deletePlaces(bottomUp: number[]) {
  const done: number[] = [];
  try {
    for (const id of bottomUp) {
      await api.deletePlace(id);
      done.push(id);
    }
  } finally {
    await offerRestore(
      done.map((id) => ["place", id]),
      (records) => {
        const title = records[records.length - 1].title;
        const things = records.reduce((n, r) => n + r.things, 0);
        const places = records.reduce((n, r) => n + r.places, 0) - 1;
        const contents = placeContents(things, places);
        return contents ? t("undo.deletedWith", { title, contents }) : t("undo.deletedThing", { title });
      },
    );
  }
}

// What it held went to its parent, so the undo brings that back in after the place itself.
export async function deletePlaceKeepingContents(id: number): Promise<KeptContents> {
  // Read afresh rather than from the place index, which may not know a place added elsewhere.
  const all = await api.places();
  const places = all.filter((p) => p.parent_id === id).map((p) => p.id);
  const things = (await api.thingsIn(id)).filter((th) => th.place_id === id).map((th) => th.id);
  const kept = await api.deletePlaceKeepingContents(id);
  const parent = all.find((p) => p.id === kept.parent_id)?.title;
  const records = await recordsOf([["place", id]]);
  if (!records) return kept;
  const title = records[0].title;
  const moved = kept.moved_things + kept.moved_places > 0;
  offer(
    moved && parent !== undefined ? t("undo.deletedKept", { title, parent }) : t("undo.deletedThing", { title }),
    async () => {
      await restoreAll(records);
      if (things.length > 0) await api.moveThings(things, id);
      for (const placeId of places) {
        const p = await api.place(placeId);
        await api.updatePlace(p.id, p.title, id);
      }
      return t("undo.restored", { what: title });
    },
  );
  return kept;
}

export async function deleteImage(image: Image) {
  await api.deleteImage(image);
  await offerRestore([["photograph", image.id]], ([r]) => t("undo.deletedPhoto", { title: r.title }));
}

export async function deleteTag(id: number) {
  await api.deleteTag(id);
  await offerRestore([["tag", id]], ([r]) => t("undo.deletedTag", { title: r.title }));
}

export async function deleteReminder(thingId: number) {
  await api.deleteReminder(thingId);
  await offerRestore([["reminder", thingId]], ([r]) => t("undo.deletedReminder", { title: r.title }));
}

async function placeTitle(id: number): Promise<string> {
  try {
    return (await placeIndex()).byId.get(id)?.title ?? "";
  } catch {
    return "";
  }
}

// A thing moved back reads the thing again, so an edit made meanwhile is kept.
async function moveThingBack(id: number, placeId: number) {
  const th = await api.thing(id);
  if (th.place_id !== placeId) await api.updateThing(id, placeId, th.title, th.description);
}

export async function moveThing(thing: Thing, placeId: number) {
  if (thing.place_id === placeId) return;
  const from = thing.place_id;
  await api.updateThing(thing.id, placeId, thing.title, thing.description);
  offer(t("undo.moved", { title: thing.title, place: await placeTitle(placeId) }), async () => {
    await moveThingBack(thing.id, from);
    return t("undo.movedBack", { what: thing.title });
  });
}

// All of them or none; the undo moves each back to where it was, one place at a time.
export async function moveThings(ids: number[], placeId: number) {
  const before = await Promise.all(ids.map((id) => api.thing(id)));
  const answer = await api.moveThings(ids, placeId);
  const groups = new Map<number, number[]>();
  for (const th of before) {
    if (th.place_id === placeId) continue;
    groups.set(th.place_id, [...(groups.get(th.place_id) ?? []), th.id]);
  }
  const things = t("count.things", { count: ids.length });
  offer(t("undo.moved", { title: things, place: await placeTitle(placeId) }), async () => {
    for (const [from, group] of groups) await api.moveThings(group, from);
    return t("undo.movedBack", { what: things });
  });
  return answer;
}

export async function movePlaces(places: Place[], parentId: number | null) {
  const from = places.map((p) => ({ id: p.id, parent: p.parent_id }));
  for (const p of places) await api.updatePlace(p.id, p.title, parentId);
  const what = places.length === 1 ? places[0].title : t("count.placesPlain", { count: places.length });
  placesChanged();
  const text =
    parentId === null
      ? t("undo.movedTop", { title: what })
      : t("undo.moved", { title: what, place: await placeTitle(parentId) });
  offer(text, async () => {
    for (const f of from) {
      const p = await api.place(f.id);
      await api.updatePlace(p.id, p.title, f.parent);
    }
    return t("undo.movedBack", { what });
  });
}
