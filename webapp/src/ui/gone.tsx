import { useState } from "preact/hooks";
import { ApiError } from "../api";
import { t } from "../i18n";
import { go, href } from "../router";
import { Unavailable } from "./common";

// The page of a place or thing that could not be read. One that no longer exists (a printed
// label outlives what it names) says so and offers a search instead.
export function Missing({ kind, error }: { kind: "place" | "thing"; error: unknown }) {
  const [q, setQ] = useState("");
  if (!(error instanceof ApiError && error.failure === "missing"))
    return <Unavailable title={t(kind === "place" ? "place.unavailable" : "thing.unavailable")} error={error} />;
  return (
    <main class="page" id="main">
      <h1>{t(kind === "place" ? "gone.place" : "gone.thing")}</h1>
      <p>{t("gone.text")}</p>
      <form
        class="inline-form card"
        role="search"
        onSubmit={(e) => {
          e.preventDefault();
          go(href.search(q.trim()));
        }}
      >
        <label for="gone-search">{t("gone.search")}</label>
        <div class="inline">
          <input id="gone-search" type="search" value={q} onInput={(e) => setQ(e.currentTarget.value)} />
          <button type="submit" class="button primary">
            {t("nav.search")}
          </button>
        </div>
      </form>
      <p>
        <a href={href.home()}>{t("notFound.home")}</a>
      </p>
    </main>
  );
}
