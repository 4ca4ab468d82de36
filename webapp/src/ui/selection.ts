// A selection of list items by id: a click toggles one, a shift-click on a desktop sets the whole
// range from the last clicked item to this one the way this one goes.
import { useRef, useState } from "preact/hooks";

export interface Selection {
  ids: Set<number>;
  has: (id: number) => boolean;
  click: (ids: number[], index: number, shift: boolean) => void;
  setAll: (ids: number[], on: boolean) => void;
  clear: () => void;
}

export function useSelection(): Selection {
  const [ids, setIds] = useState<Set<number>>(new Set());
  const last = useRef<number | null>(null);
  return {
    ids,
    has: (id) => ids.has(id),
    click: (list, index, shift) => {
      const next = new Set(ids);
      const on = !ids.has(list[index]);
      const from = shift && last.current !== null ? Math.min(last.current, index) : index;
      const to = shift && last.current !== null ? Math.max(last.current, index) : index;
      for (let i = from; i <= to && i < list.length; i++) {
        if (on) next.add(list[i]);
        else next.delete(list[i]);
      }
      last.current = index;
      setIds(next);
    },
    setAll: (list, on) => {
      last.current = null;
      setIds(on ? new Set(list) : new Set());
    },
    clear: () => {
      last.current = null;
      setIds(new Set());
    },
  };
}
