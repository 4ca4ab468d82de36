// All places, fetched once and kept until a change, so paths, children and the move picker need
// no request of their own. Children come in the reader's alphabetical order.
import { useEffect, useState } from "preact/hooks";
import { api } from "./api";
import type { Place } from "./api";
import { compareText } from "./i18n";

export class PlaceIndex {
  readonly byId = new Map<number, Place>();
  readonly children = new Map<number | null, Place[]>();

  constructor(readonly all: Place[]) {
    for (const p of all) this.byId.set(p.id, p);
    for (const p of all) {
      // A place whose parent is gone is treated as top-level, so it can still be reached.
      const parent = p.parent_id !== null && this.byId.has(p.parent_id) ? p.parent_id : null;
      const list = this.children.get(parent);
      if (list) list.push(p);
      else this.children.set(parent, [p]);
    }
  }

  childrenOf(id: number | null): Place[] {
    return [...(this.children.get(id) ?? [])].sort((a, b) => compareText(a.title, b.title));
  }

  // From the top-level place down to the place itself.
  path(id: number): Place[] {
    const out: Place[] = [];
    const seen = new Set<number>();
    let p = this.byId.get(id);
    while (p && !seen.has(p.id)) {
      seen.add(p.id);
      out.unshift(p);
      p = p.parent_id !== null ? this.byId.get(p.parent_id) : undefined;
    }
    return out;
  }

  pathText(id: number): string {
    return this.path(id)
      .map((p) => p.title)
      .join(" › ");
  }

  // The place and every place below it, children before their parents.
  subtreeBottomUp(id: number): number[] {
    const out: number[] = [];
    const visit = (pid: number, depth: number) => {
      if (depth > 10000) return;
      for (const c of this.childrenOf(pid)) visit(c.id, depth + 1);
      out.push(pid);
    };
    visit(id, 0);
    return out;
  }
}

let cached: Promise<PlaceIndex> | null = null;
let version = 0;
const listeners = new Set<() => void>();

export function placeIndex(): Promise<PlaceIndex> {
  if (!cached) {
    cached = api.places().then((all) => new PlaceIndex(all));
    cached.catch(() => {
      cached = null;
    });
  }
  return cached;
}

export function placesChanged() {
  cached = null;
  version++;
  listeners.forEach((f) => f());
}

// The index, reloaded after every change of a place; version counts those changes.
export function usePlaceIndex(): { index: PlaceIndex | null; error: unknown; version: number } {
  const [state, setState] = useState<{ index: PlaceIndex | null; error: unknown }>({ index: null, error: null });
  const [v, setV] = useState(version);
  useEffect(() => {
    const f = () => setV(version);
    listeners.add(f);
    return () => {
      listeners.delete(f);
    };
  }, []);
  useEffect(() => {
    let live = true;
    placeIndex().then(
      (index) => live && setState({ index, error: null }),
      (error) => live && setState({ index: null, error }),
    );
    return () => {
      live = false;
    };
  }, [v]);
  return { ...state, version: v };
}
