import { useEffect, useRef, useState } from "preact/hooks";
import { api, sentence } from "../api";
import type { Hit } from "../api";
import { lang, t } from "../i18n";
import { usePlaceIndex } from "../places";
import { go, href } from "../router";
import { runSearch } from "../search";
import type { Outcome } from "../search";
import { Icon, Thumb, useLoad } from "../ui/common";
import { PlacePicker } from "../ui/picker";
import { PathText } from "../ui/places";
import { FieldFilter } from "../ui/fields";

const kDelay = 250;

// The matched part of a text marked; around: the code points kept on each side of it, the rest
// cut with an ellipsis (a long description shows the part that matched).
function Marked({ match, around }: { match: NonNullable<Hit["match"]>; around?: number }) {
  const points = Array.from(match.text);
  const start = Math.max(0, Math.min(match.start, points.length));
  const end = Math.max(start, Math.min(match.end, points.length));
  const from = around === undefined ? 0 : Math.max(0, start - around);
  const to = around === undefined ? points.length : Math.min(points.length, end + around);
  return (
    <>
      {from > 0 && "…"}
      {points.slice(from, start).join("")}
      <mark>{points.slice(start, end).join("")}</mark>
      {points.slice(end, to).join("")}
      {to < points.length && "…"}
    </>
  );
}

function hitHref(hit: Hit): string {
  if (hit.kind === "place") return href.place(hit.id);
  if (hit.kind === "tag") return href.tag(hit.id);
  return href.thing(hit.id);
}

// The most the ranked route gives at once: a filtered search filters these.
const kFilteredLimit = 100;

// Whether a hit lies in the place's subtree (a place hit: the place itself or one below it).
function inPlace(hit: Hit, placeId: number): boolean {
  if (hit.kind === "tag") return false;
  return (hit.kind === "place" && hit.id === placeId) || hit.path.some((p) => p.id === placeId);
}

export function Search({ initial }: { initial: string }) {
  const [q, setQ] = useState(initial);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [busy, setBusy] = useState(false);
  const [placeFilter, setPlaceFilter] = useState<number | null>(null);
  const [tagFilter, setTagFilter] = useState<number | null>(null);
  const [picking, setPicking] = useState(false);
  const { index } = usePlaceIndex();
  const tags = useLoad(() => api.tags(), []);
  // The things that carry the chosen tag (a tag page's first 500 of them).
  const tagged = useLoad(
    async () =>
      tagFilter === null
        ? null
        : new Set((await api.tagThings(tagFilter, "title", lang(), 0, 500)).things.map((th) => th.id)),
    [tagFilter],
  );
  const filtered = placeFilter !== null || tagFilter !== null;
  const latest = useRef(0);
  useEffect(() => {
    const ticket = ++latest.current;
    const timer = setTimeout(async () => {
      go(href.search(q), true);
      setBusy(true);
      let result: Outcome;
      try {
        result = await runSearch(q, filtered ? kFilteredLimit : undefined);
      } catch (e) {
        result = { error: sentence(e) };
      }
      if (ticket === latest.current) {
        setOutcome(result);
        setBusy(false);
      }
    }, kDelay);
    return () => clearTimeout(timer);
  }, [q, filtered]);
  const hint = outcome && "hint" in outcome ? outcome.hint : null;
  const shown =
    outcome && "hits" in outcome
      ? outcome.hits.filter(
          (hit) =>
            (placeFilter === null || inPlace(hit, placeFilter)) &&
            (tagFilter === null || (hit.kind === "thing" && (tagged.data?.has(hit.id) ?? false))),
        )
      : [];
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
      <div class="search-filters">
        <button type="button" class="button" aria-haspopup="dialog" onClick={() => setPicking(true)}>
          <Icon name="places" />{" "}
          {placeFilter !== null && index
            ? t("search.inPlace", { place: index.pathText(placeFilter) })
            : t("search.anyPlace")}
        </button>
        {placeFilter !== null && (
          <button type="button" class="button" onClick={() => setPlaceFilter(null)}>
            {t("search.clearPlace")}
          </button>
        )}
        <label class="sr-only" for="search-tag">
          {t("search.tagFilter")}
        </label>
        <select
          id="search-tag"
          value={tagFilter === null ? "" : String(tagFilter)}
          onChange={(e) => setTagFilter(e.currentTarget.value ? Number(e.currentTarget.value) : null)}
        >
          <option value="">{t("search.anyTag")}</option>
          {(tags.data ?? []).map((tag) => (
            <option key={tag.id} value={tag.id}>
              {tag.title}
            </option>
          ))}
        </select>
      </div>
      <p id="search-hint" class={hint ? "hint strong" : "hint"} aria-live="polite">
        {hint ??
          (busy
            ? t("search.searching")
            : outcome && "hits" in outcome
              ? t("search.found", { count: shown.length })
              : "")}
      </p>
      {outcome && "error" in outcome && (
        <p class="error" role="alert">
          {outcome.error}
        </p>
      )}
      {outcome && "hits" in outcome && shown.length === 0 && (
        <div class="muted nothing-found">
          <p>{t("search.nothing")}</p>
          <p>{filtered ? t("search.tryFilters") : t("search.tryWords")}</p>
        </div>
      )}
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
      {shown.length > 0 && (
        <ul class="rows card flush">
          {shown.map((hit) => (
            <li key={`${hit.kind}-${hit.id}`}>
              <a class="row" href={hitHref(hit)}>
                <Thumb
                  image={hit.picture}
                  small={hit.small}
                  icon={hit.kind === "place" ? "places" : hit.kind === "tag" ? "tag" : "thing"}
                />
                <span class="row-main">
                  <span class="row-title">
                    {hit.match?.field === "title" ? <Marked match={hit.match} /> : hit.title}
                  </span>
                  {hit.match?.field === "description" && (
                    <span class="row-sub">
                      <Marked match={hit.match} around={30} />
                    </span>
                  )}
                  <span class="row-sub row-path">
                    {hit.kind !== "thing" && (
                      <span class="kind">{t(hit.kind === "place" ? "search.kindPlace" : "search.kindTag")} · </span>
                    )}
                    <PathText titles={hit.path.map((p) => p.title)} />
                  </span>
                </span>
              </a>
            </li>
          ))}
        </ul>
      )}
      <FieldFilter />
      {picking && (
        <PlacePicker
          title={t("search.pickPlace")}
          onPick={(id) => setPlaceFilter(id)}
          onClose={() => setPicking(false)}
        />
      )}
    </main>
  );
}
