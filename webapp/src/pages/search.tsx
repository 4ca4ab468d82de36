import { useEffect, useRef, useState } from "preact/hooks";
import { api, sentence } from "../api";
import type { Hit } from "../api";
import { compareText, t } from "../i18n";
import { placeIndex } from "../places";
import { go, href } from "../router";
import { Icon, Thumb } from "../ui/common";

const kDelay = 250;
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
type Outcome = { hits: SearchHit[]; suggestions?: string[] } | { hint: string } | { error: string } | null;

async function plainSearch(text: string): Promise<Outcome> {
  const trimmed = text.trim();
  if (!kPlainSearch.test(text)) return { hint: t("search.rules") };
  if ([...trimmed].length < 3) return { hint: t("search.tooShort") };
  const [things, index] = await Promise.all([api.searchThings(trimmed), placeIndex()]);
  const top = things.slice(0, kLimit);
  const pictures = await Promise.all(top.slice(0, kPictures).map((th) => api.thingImages(th.id).then((images) => images.at(-1)?.image ?? null, () => null)));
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
  for (const key of ["picture", "small_picture", "thumbnail"]) if (typeof fields[key] === "string") return fields[key] as string;
  return null;
}

export async function runSearch(text: string): Promise<Outcome> {
  if (!text.trim()) return null;
  if (findAvailable) {
    const answer = await api.find(text.trim(), kLimit);
    if (answer) {
      const hits = answer.hits.map((h) => ({ ...h, path: h.path ?? [], picture: pictureOf(h), small: true }));
      return { hits, suggestions: answer.did_you_mean ?? [] };
    }
    findAvailable = false;
  }
  return plainSearch(text);
}

function hitHref(hit: Hit): string {
  if (hit.kind === "place") return href.place(hit.id);
  if (hit.kind === "tag") return href.tags();
  return href.thing(hit.id);
}

export function Search({ initial }: { initial: string }) {
  const [q, setQ] = useState(initial);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [busy, setBusy] = useState(false);
  const latest = useRef(0);
  useEffect(() => {
    const ticket = ++latest.current;
    const timer = setTimeout(async () => {
      go(href.search(q), true);
      setBusy(true);
      let result: Outcome;
      try {
        result = await runSearch(q);
      } catch (e) {
        result = { error: sentence(e) };
      }
      if (ticket === latest.current) {
        setOutcome(result);
        setBusy(false);
      }
    }, kDelay);
    return () => clearTimeout(timer);
  }, [q]);
  const hint = outcome && "hint" in outcome ? outcome.hint : null;
  return (
    <main class="page" id="main">
      <h1>{t("search.title")}</h1>
      <div class="searchbar" role="search">
        <label class="sr-only" for="search-box">
          {t("search.label")}
        </label>
        <Icon name="search" />
        <input
          id="search-box"
          type="search"
          placeholder={t("search.placeholder")}
          value={q}
          autoFocus
          aria-describedby="search-hint"
          onInput={(e) => setQ(e.currentTarget.value)}
        />
      </div>
      <p id="search-hint" class={hint ? "hint strong" : "hint"} aria-live="polite">
        {hint ?? (busy ? t("search.searching") : outcome && "hits" in outcome ? t("search.found", { count: outcome.hits.length }) : "")}
      </p>
      {outcome && "error" in outcome && (
        <p class="error" role="alert">
          {outcome.error}
        </p>
      )}
      {outcome && "hits" in outcome && outcome.hits.length === 0 && <p class="muted">{t("search.nothing")}</p>}
      {outcome && "hits" in outcome && outcome.hits.length === 0 && (outcome.suggestions?.length ?? 0) > 0 && (
        <p class="muted">
          {t("search.didYouMean")}{" "}
          {outcome.suggestions?.map((word, i) => (
            <span key={word}>
              {i > 0 && ", "}
              <a
                href={href.search(word)}
                onClick={(e) => {
                  e.preventDefault();
                  setQ(word);
                }}
              >
                {word}
              </a>
            </span>
          ))}
        </p>
      )}
      {outcome && "hits" in outcome && outcome.hits.length > 0 && (
        <ul class="rows card flush">
          {outcome.hits.map((hit) => (
            <li key={`${hit.kind}-${hit.id}`}>
              <a class="row" href={hitHref(hit)}>
                <Thumb image={hit.picture} small={hit.small} icon={hit.kind === "place" ? "places" : hit.kind === "tag" ? "tag" : "thing"} />
                <span class="row-main">
                  <span class="row-title">{hit.title}</span>
                  <span class="row-sub">
                    {hit.kind !== "thing" && <span class="kind">{t(hit.kind === "place" ? "search.kindPlace" : "search.kindTag")} · </span>}
                    {hit.path.map((p) => p.title).join(" › ")}
                  </span>
                </span>
              </a>
            </li>
          ))}
        </ul>
      )}
    </main>
  );
}
