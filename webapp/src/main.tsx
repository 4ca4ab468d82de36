import "./styles.css";
import { render } from "preact";
import { useEffect, useState } from "preact/hooks";
import { api, whenQuiet } from "./api";
import { initLanguage, onLanguageChange, t } from "./i18n";
import type { Key } from "./i18n";
import { currentRoute, go, href, useRoute } from "./router";
import type { Route } from "./router";
import { Icon } from "./ui/common";
import { TopActions } from "./ui/topbar";
import type { IconName } from "./ui/common";
import { SignIn } from "./pages/signin";
import { Home } from "./pages/home";
import { PlaceTree } from "./pages/tree";
import { PlacePage } from "./pages/place";
import { startOffline } from "./offline";
import { initTheme } from "./theme";
import { OfflineBanner } from "./ui/offline";
import { UndoBar } from "./ui/undo_bar";
import { onUndone } from "./undo";
import { later, preloadAll } from "./ui/later";
import type { ComponentChildren } from "preact";

type Notice = "expired" | "renamed" | "signedOut" | null;
let notice: Notice = null;

api.onSignedOut((reason) => {
  notice = reason;
  const here = currentRoute();
  const next = here.path[0] === "signin" ? (here.query.get("next") ?? undefined) : here.hash;
  go(href.signIn(reason === "expired" ? next : undefined), true);
});

const kNav: { to: string; icon: IconName; label: Key; section: string }[] = [
  { to: href.home(), icon: "home", label: "nav.home", section: "" },
  { to: href.places(), icon: "places", label: "nav.places", section: "places" },
  { to: href.search(), icon: "search", label: "nav.search", section: "search" },
  { to: href.tags(), icon: "tag", label: "nav.tags", section: "tags" },
  { to: href.labels(), icon: "label", label: "nav.labels", section: "labels" },
  { to: href.account(), icon: "user", label: "nav.account", section: "account" },
];

// Focus moves to the page's heading, so a screen reader announces where it is.
function focusHeading() {
  const h = document.querySelector<HTMLElement>("main h1");
  if (h) {
    h.tabIndex = -1;
    h.focus({ preventScroll: true });
  }
}

const waitForPage = (children: ComponentChildren) => (
  <main class="page" id="main" aria-busy="true">
    {children}
  </main>
);

// The first screen (home, the places, a place) comes with the app; the other pages arrive when
// first opened, or before: when a link to them is hovered or focused, and once the browser idles.
const kLater = {
  things: later(() => import("./rest").then((m) => m.ThingPage), waitForPage, focusHeading),
  search: later(() => import("./rest").then((m) => m.Search), waitForPage, focusHeading),
  tags: later(() => import("./rest").then((m) => m.Tags), waitForPage, focusHeading),
  tag: later(() => import("./rest").then((m) => m.TagPage), waitForPage, focusHeading),
  account: later(() => import("./rest").then((m) => m.Account), waitForPage, focusHeading),
  labels: later(() => import("./rest").then((m) => m.Labels), waitForPage, focusHeading),
};
const { things: ThingPage, search: Search, tags: Tags, tag: TagPage, account: Account, labels: Labels } = kLater;

function laterFor(hash: string) {
  const [a, b] = hash.replace(/^#\/?/, "").split(/[/?]/, 2);
  if (a === "tags") return b ? kLater.tag : kLater.tags;
  return a === "things" || a === "search" || a === "account" || a === "labels" ? kLater[a] : null;
}

function preloadLinked(e: Event) {
  const link = e.target instanceof Element ? e.target.closest("a[href^='#/']") : null;
  if (link)
    void laterFor(link.getAttribute("href")!)
      ?.preload()
      .catch(() => {});
}

function section(route: Route): string {
  const s = route.path[0] ?? "";
  return s === "things" ? "places" : s;
}

function Page({ route }: { route: Route }) {
  const [a, b] = route.path;
  const id = Number(b);
  switch (a) {
    case undefined:
      return <Home />;
    case "places":
      return b === undefined ? <PlaceTree /> : <PlacePage key={id} id={id} />;
    case "things":
      return <ThingPage key={id} id={id} />;
    case "search":
      return <Search initial={route.query.get("q") ?? ""} />;
    case "tags":
      return b === undefined ? <Tags /> : <TagPage key={id} id={id} />;
    case "account":
      return <Account />;
    case "labels":
      return <Labels route={route} />;
    default:
      return (
        <main class="page" id="main">
          <h1>{t("notFound.title")}</h1>
          <p>
            <a href={href.home()}>{t("notFound.home")}</a>
          </p>
        </main>
      );
  }
}

function App() {
  const route = useRoute();
  const [, setLang] = useState(0);
  useEffect(() => onLanguageChange(() => setLang((n) => n + 1)), []);
  // An undo changes what the page shows: it is built again, reading everything afresh.
  const [undone, setUndone] = useState(0);
  useEffect(() => onUndone(() => setUndone((n) => n + 1)), []);
  useEffect(() => {
    if (!api.signedIn && route.path[0] !== "signin") go(href.signIn(route.hash), true);
  }, [route.hash]);
  useEffect(() => {
    focusHeading();
    scrollTo(0, 0);
  }, [route.path.join("/")]);

  if (route.path[0] === "signin" || !api.signedIn) {
    const shown = notice;
    return (
      <SignIn
        notice={shown}
        onSignedIn={() => {
          notice = null;
          const next = route.query.get("next");
          go(next && next.startsWith("/") ? next : "/", true);
        }}
      />
    );
  }
  const here = section(route);
  return (
    <div class="shell">
      <a class="skip" href="#main" onClick={(e) => (e.preventDefault(), document.getElementById("main")?.focus())}>
        {t("nav.skip")}
      </a>
      <header class="topbar">
        <a class="brand" href={href.home()}>
          <span class="brand-mark" aria-hidden="true">
            <Icon name="places" size={20} />
          </span>
          {t("app.name")}
        </a>
        <TopActions />
        <nav class="nav" aria-label={t("nav.label")}>
          {kNav.map((n) => (
            <a key={n.to} href={n.to} class="nav-item" aria-current={here === n.section ? "page" : undefined}>
              <Icon name={n.icon} />
              <span>{t(n.label)}</span>
            </a>
          ))}
        </nav>
      </header>
      <OfflineBanner />
      <Page key={undone} route={route} />
      <UndoBar />
    </div>
  );
}

// Once the first screen has its answers and the browser idles: the rest of the app, so that a
// page opened next is drawn at once.
function whenIdle(f: () => void) {
  if ("requestIdleCallback" in window) requestIdleCallback(f, { timeout: 3000 });
  else setTimeout(f, 200);
}

function afterFirstScreen() {
  whenIdle(() => whenQuiet(() => whenIdle(preloadAll)));
}

initTheme();
startOffline();
for (const type of ["pointerover", "focusin", "touchstart"]) addEventListener(type, preloadLinked, { passive: true });
void Promise.all([initLanguage(), api.resume()]).then(() => {
  render(<App />, document.getElementById("app")!);
  afterFirstScreen();
});
