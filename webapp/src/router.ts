// Hash routes (#/places/12?x=1): a real path would reach the API and answer JSON.
import { useEffect, useState } from "preact/hooks";

export interface Route {
  path: string[];
  query: URLSearchParams;
  hash: string;
}

export function currentRoute(): Route {
  const hash = location.hash.replace(/^#/, "") || "/";
  const [p, q = ""] = hash.split("?", 2);
  return { path: p.split("/").filter(Boolean), query: new URLSearchParams(q), hash: hash };
}

export function useRoute(): Route {
  const [route, setRoute] = useState(currentRoute);
  useEffect(() => {
    const f = () => setRoute(currentRoute());
    addEventListener("hashchange", f);
    return () => removeEventListener("hashchange", f);
  }, []);
  return route;
}

export function go(hash: string, replace = false) {
  const target = hash.startsWith("#") ? hash : `#${hash}`;
  if (replace) {
    // Replacing keeps the back button from stepping through every keystroke of a search.
    history.replaceState(null, "", target);
    dispatchEvent(new HashChangeEvent("hashchange"));
  } else {
    location.hash = target;
  }
}

export const href = {
  home: () => "#/",
  places: () => "#/places",
  place: (id: number) => `#/places/${id}`,
  thing: (id: number) => `#/things/${id}`,
  search: (q = "") => (q ? `#/search?q=${encodeURIComponent(q)}` : "#/search"),
  tags: () => "#/tags",
  tag: (id: number) => `#/tags/${id}`,
  account: () => "#/account",
  labels: (places: number[] = [], things: number[] = []) => {
    const q = new URLSearchParams();
    if (places.length) q.set("p", places.join(","));
    if (things.length) q.set("t", things.join(","));
    const s = q.toString();
    return s ? `#/labels?${s}` : "#/labels";
  },
  signIn: (next?: string) => (next && next !== "/" ? `#/signin?next=${encodeURIComponent(next)}` : "#/signin"),
};
