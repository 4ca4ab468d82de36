import { useEffect, useRef, useState } from "preact/hooks";
import { sentence } from "../api";
import type { Hit } from "../api";
import { t } from "../i18n";
import { go, href } from "../router";
import { runSearch } from "../search";
import type { Outcome } from "../search";
import { Icon, Thumb } from "../ui/common";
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
        {hint ??
          (busy
            ? t("search.searching")
            : outcome && "hits" in outcome
              ? t("search.found", { count: outcome.hits.length })
              : "")}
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
    </main>
  );
}
