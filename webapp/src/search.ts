// Searching things (and, where the service ranks them, places and tags) for the search page and
// the labels page: the ranked find route where the service has it, else the plain search.
import { api } from "./api";
import type { Hit } from "./api";
import { compareText, t } from "./i18n";
import { placeIndex } from "./places";

const kLimit = 50;
// Pictures are looked up one request per thing on the plain search: only for the first few.
const kPictures = 20;
// What the plain search accepts: Latin and basic Cyrillic letters, digits and spaces.
const kPlainSearch = /^[A-Za-zА-Яа-я0-9 ]+$/;

// Whether the service has the ranked find route; learnt from the first answer.
let findAvailable = true;

// small: the picture is already the small one (the find route names it).
export type SearchHit = Hit & { small: boolean };
// suggestions: words to search for instead when nothing was found.
export type Outcome = { hits: SearchHit[]; suggestions?: string[] } | { hint: string } | { error: string } | null;

async function plainSearch(text: string): Promise<Outcome> {
  const trimmed = text.trim();
  if (!kPlainSearch.test(text)) return { hint: t("search.rules") };
  if ([...trimmed].length < 3) return { hint: t("search.tooShort") };
  const [things, index] = await Promise.all([api.searchThings(trimmed), placeIndex()]);
  const top = things.slice(0, kLimit);
  const pictures = await Promise.all(
    top.slice(0, kPictures).map((th) =>
      api.thingImages(th.id).then(
        (images) => images.at(-1)?.image ?? null,
        () => null,
      ),
    ),
  );
  const hits: SearchHit[] = top.map((th, i) => ({
    kind: "thing",
    id: th.id,
    title: th.title,
    path: index.path(th.place_id).map((p) => ({ id: p.id, title: p.title })),
    picture: pictures[i] ?? null,
    small: false,
  }));
  hits.sort((a, b) => compareText(a.title, b.title));
  return { hits };
}

// The find route names a thing's small picture; accept the names it may carry.
function pictureOf(hit: Hit): string | null {
  const fields = hit as unknown as Record<string, unknown>;
  for (const key of ["picture", "small_picture", "thumbnail"]) if (typeof fields[key] === "string") return fields[key];
  return null;
}

// limit: how many hits the ranked route is asked for (a filtered search asks for more, to filter
// from).
export async function runSearch(text: string, limit = kLimit): Promise<Outcome> {
  if (!text.trim()) return null;
  if (findAvailable) {
    const answer = await api.find(text.trim(), limit);
    if (answer) {
      const hits = answer.hits.map((h) => ({ ...h, path: h.path ?? [], picture: pictureOf(h), small: true }));
      return { hits, suggestions: answer.did_you_mean ?? [] };
    }
    findAvailable = false;
  }
  return plainSearch(text);
}
