// The web app as an installed app, against a running service:
//   BASE_URL=http://127.0.0.1:PORT APP_USER=NAME APP_PASSWORD=PASSWORD APP_LOCALE=ru-RU \
//   node installable.mjs
// The manifest and its icons, the service worker taking charge of the page, a reload without a
// network showing the place last seen under the offline banner and opening pages that arrive as
// chunks of their own, a write refused offline with what was typed kept (and accepted once back
// online), and the colour theme. The user must exist.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { T, axe as axeOn, base, call, failed, lang, login, openPage, signIn } from "./browser.mjs";

const require = createRequire(import.meta.url);
const { PNG } = require("pngjs");

const titles = lang === "ru" ? { shed: "Сарай", shelf: "Полка" } : { shed: "Shed", shelf: "Shelf" };

const { browser, context, page, problems } = await openPage({ timeout: 15000 });

const text = (t) => page.getByText(t, { exact: false }).first();

// Accessibility of what the page shows now: nothing serious or critical.
const axe = (name) => axeOn(page, name);

let step = "start";
try {
  step = "manifest";
  const manifestUrl = await (async () => {
    await page.goto(`${base}/`);
    return page.evaluate(() => document.querySelector('link[rel="manifest"]')?.href);
  })();
  assert.ok(manifestUrl, "the page links its manifest");
  const manifestAnswer = await page.request.get(manifestUrl);
  assert.equal(manifestAnswer.headers()["content-type"], "application/manifest+json");
  const manifest = await manifestAnswer.json();
  assert.equal(manifest.name, "Cubbyhold");
  assert.ok(manifest.short_name && manifest.short_name.length <= 12, "a short name for the home screen");
  assert.equal(manifest.display, "standalone");
  assert.equal(new URL(manifest.start_url, manifestUrl).href, `${base}/`);
  for (const colour of [manifest.theme_color, manifest.background_color]) assert.match(colour, /^#[0-9a-f]{6}$/);
  const icons = new Map();
  for (const icon of manifest.icons) {
    const answer = await page.request.get(new URL(icon.src, manifestUrl).href);
    assert.equal(answer.status(), 200, icon.src);
    assert.equal(answer.headers()["content-type"], icon.type);
    const png = PNG.sync.read(await answer.body());
    assert.equal(`${png.width}x${png.height}`, icon.sizes, icon.src);
    icons.set(`${icon.sizes} ${icon.purpose}`, icon.src);
  }
  for (const wanted of ["192x192 any", "512x512 any", "512x512 maskable"]) assert.ok(icons.has(wanted), wanted);
  const favicon = await page.evaluate(() => document.querySelector('link[rel="icon"]')?.href);
  assert.equal((await page.request.get(favicon)).status(), 200);

  step = "service worker";
  // ready settles once a worker is active, which may still be finishing its activation.
  await page.evaluate(async () => (await navigator.serviceWorker.ready).active);
  await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active?.state === "activated");
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);

  step = "sign in";
  const token = await login();
  const shed = await call(token, "POST", "/places", { title: titles.shed, parent_id: null });
  await page.goto(`${base}/#/places/${shed.id}`);
  await signIn(page);
  await page.getByRole("heading", { name: titles.shed, level: 1 }).waitFor();
  await page.waitForTimeout(300);
  assert.equal(await page.locator(".offline-banner").innerText(), "");

  // A place seen again is revalidated: the app sends the tag it holds and the service answers 304.
  step = "conditional reads";
  const revalidated = [];
  const listener = (r) => {
    if (r.status() === 304 && r.request().headers()["if-none-match"]) revalidated.push(new URL(r.url()).pathname);
  };
  page.on("response", listener);
  await page.goto(`${base}/#/places`);
  await page.getByRole("link", { name: titles.shed }).first().waitFor();
  await page.goto(`${base}/#/places/${shed.id}`);
  await page.getByRole("heading", { name: titles.shed, level: 1 }).waitFor();
  await page.waitForTimeout(300);
  page.off("response", listener);
  assert.ok(revalidated.includes(`/api/v1/places/${shed.id}`), `304 answers: ${revalidated.join(", ")}`);

  step = "offline reload";
  await context.setOffline(true);
  await page.reload();
  await page.getByRole("heading", { name: titles.shed, level: 1 }).waitFor();
  await text(T("offline.banner")).waitFor();
  // The place came from the answers the worker kept, not from the network.
  const kept = await page.evaluate(
    async ([id, t]) =>
      (await fetch(`/api/v1/places/${id}`, { headers: { Authorization: `Bearer ${t}` } })).headers.get(
        "X-Cubbyhold-Kept",
      ),
    [shed.id, token],
  );
  assert.equal(kept, "1");
  await axe("place offline");

  // Pages that arrive as chunks of their own open without a network too: the worker keeps them.
  step = "offline pages of their own";
  for (const [to, key] of [
    ["#/labels", "labels.title"],
    ["#/tags", "tags.title"],
  ]) {
    await page.evaluate((hash) => (location.hash = hash), to);
    await page.getByRole("heading", { name: T(key), level: 1 }).waitFor();
  }
  await page.goBack();
  await page.goBack();
  await page.getByRole("heading", { name: titles.shed, level: 1 }).waitFor();

  step = "offline write";
  const field = page.getByLabel(T("place.addChild"), { exact: true });
  await field.fill(titles.shelf);
  await field
    .locator("xpath=..")
    .getByRole("button", { name: T("common.add") })
    .click();
  await text(T("error.offline")).waitFor();
  assert.equal(await field.inputValue(), titles.shelf, "what was typed stays");

  step = "back online";
  await context.setOffline(false);
  await field
    .locator("xpath=..")
    .getByRole("button", { name: T("common.add") })
    .click();
  await page.locator("a.row .row-title").getByText(titles.shelf, { exact: true }).waitFor();
  await page.waitForFunction(() => document.querySelector(".offline-banner")?.textContent === "");

  step = "theme";
  await page.goto(`${base}/#/account`);
  await page.getByRole("heading", { name: T("account.title"), level: 1 }).waitFor();
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const kLight = "rgb(244, 243, 239)";
  const kDark = "rgb(18, 20, 22)";
  const choose = (key) => page.getByRole("radio", { name: T(key), exact: true }).check();
  for (const [system, key, wanted] of [
    ["light", "theme.system", kLight],
    ["dark", "theme.system", kDark],
    ["light", "theme.dark", kDark],
    ["dark", "theme.light", kLight],
  ]) {
    await page.emulateMedia({ colorScheme: system });
    await choose(key);
    assert.equal(await background(), wanted, `${key} on a ${system} system`);
  }
  await axe("account, light theme");
  await page.reload();
  await page.getByRole("heading", { name: T("account.title"), level: 1 }).waitFor();
  assert.equal(await background(), kLight, "the chosen theme stays after a reload");
  assert.ok(await page.getByRole("radio", { name: T("theme.light"), exact: true }).isChecked());
  await choose("theme.dark");
  await axe("account, dark theme");
  await choose("theme.system");

  assert.deepEqual(problems, []);
  console.log(
    `installable (${lang}): manifest, ${manifest.icons.length} icons, worker, offline reload, pages and write, theme`,
  );
} catch (e) {
  await failed(page, e, { step, problems, shot: "installable-failure" });
} finally {
  await browser.close();
}
