import { useState } from "preact/hooks";
import { api } from "../api";
import { parseApiTime as parseTime } from "../i18n/format";
import { fmtDateTime, t } from "../i18n";
import { usePlaceIndex } from "../places";
import { go, href } from "../router";
import { ErrorLine, Icon, Loading, useLoad } from "../ui/common";
import { AddPlaceForm, PathText, PlaceRows } from "../ui/places";
import { RunningLow } from "../ui/quantity";

export function Home() {
  const [q, setQ] = useState("");
  const due = useLoad(() => api.dueReminders(), []);
  const { index, error } = usePlaceIndex();
  return (
    <main class="page" id="main">
      <h1 class="sr-only">{t("home.title")}</h1>
      <form
        class="searchbar"
        role="search"
        onSubmit={(e) => {
          e.preventDefault();
          go(href.search(q));
        }}
      >
        <label class="sr-only" for="home-search">
          {t("search.label")}
        </label>
        <Icon name="search" />
        <input
          id="home-search"
          type="search"
          placeholder={t("search.placeholder")}
          value={q}
          onInput={(e) => setQ(e.currentTarget.value)}
        />
      </form>

      <section class="card" aria-labelledby="due-title">
        <h2 id="due-title">
          <Icon name="bell" /> {t("home.due")}
        </h2>
        <ErrorLine error={due.error} />
        {due.loading && !due.data && <Loading />}
        {due.data && due.data.length === 0 && <p class="muted">{t("home.noneDue")}</p>}
        {due.data && due.data.length > 0 && (
          <ul class="rows">
            {due.data.map((r) => {
              const when = parseTime(r.notification_date);
              return (
                <li key={r.thing_id}>
                  <a class="row" href={href.thing(r.thing_id)}>
                    <span class="row-main">
                      <span class="row-title">{r.thing_title}</span>
                      <span class="row-sub">
                        <PathText titles={index ? index.path(r.place_id).map((p) => p.title) : [r.place_title]} />
                      </span>
                    </span>
                    <span class="due-date">{when ? fmtDateTime(when) : r.notification_date}</span>
                  </a>
                </li>
              );
            })}
          </ul>
        )}
      </section>

      <RunningLow />

      <section class="card" aria-labelledby="top-title">
        <h2 id="top-title">
          <Icon name="places" /> {t("home.places")}
        </h2>
        <ErrorLine error={error} />
        {!index && !error && <Loading />}
        {index && index.childrenOf(null).length === 0 && <p class="muted">{t("home.noPlaces")}</p>}
        {index && <PlaceRows places={index.childrenOf(null)} index={index} />}
        <AddPlaceForm parentId={null} />
      </section>
    </main>
  );
}
