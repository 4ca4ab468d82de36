import { useState } from "preact/hooks";
import { t } from "../i18n";
import { usePlaceIndex } from "../places";
import { go, href } from "../router";
import { ErrorLine, Icon, Loading } from "../ui/common";
import { AddPlaceForm, PlaceRows } from "../ui/places";
import { RunningLow } from "../ui/quantity";
import { UpcomingList } from "../ui/parts";

export function Home() {
  const [q, setQ] = useState("");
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

      <UpcomingList />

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
