// Things added or moved by a sheet that the page listing them did not open (the top bar's).
import { useEffect } from "preact/hooks";

const kEvent = "cubbyhold:things";

export function thingsChanged() {
  dispatchEvent(new Event(kEvent));
}

export function useThingsChanged(f: () => void) {
  useEffect(() => {
    addEventListener(kEvent, f);
    return () => removeEventListener(kEvent, f);
  }, [f]);
}
