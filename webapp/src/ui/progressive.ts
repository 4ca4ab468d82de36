// Long lists drawn a screenful first and the rest in the browser's idle time, a slice at a time,
// so a big place shows its first rows at once instead of after every row is built.
import { useEffect, useState } from "preact/hooks";

const kSlice = 60;

function whenIdle(f: () => void): () => void {
  if ("requestIdleCallback" in window) {
    const id = requestIdleCallback(f, { timeout: 200 });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(f, 16);
  return () => clearTimeout(id);
}

// How many of total items to draw now: first at once, then kSlice more per idle slice.
export function useProgressive(total: number, first: number): number {
  const [shown, setShown] = useState(first);
  useEffect(() => {
    if (shown >= total) return;
    return whenIdle(() => setShown((n) => n + kSlice));
  }, [shown, total]);
  return Math.min(shown, total);
}
