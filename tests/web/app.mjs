// Browser scenarios of the household web app, one per flow, against a running service:
//   BASE_URL=http://127.0.0.1:PORT APP_USER=NAME APP_PASSWORD=PASSWORD APP_LOCALE=ru-RU \
//   SHOTS_DIR=build/debug/web-screenshots node app.mjs
// APP_LOCALE is the browser's locale (en-GB, ru-RU, ...) or "pseudo", which runs the same flows
// in the pseudo-language and fails on any page text that did not come from the catalogue.
// The user must exist; the database should be empty.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { loadI18n } from "./i18n.mjs";
import {
  F,
  T,
  base,
  failed,
  kZone,
  lang,
  locale,
  openPage,
  pseudo,
  seen as seenOn,
  shotsDir,
  signIn as fillSignIn,
  user,
} from "./browser.mjs";

const require = createRequire(import.meta.url);
const jsQR = require("jsqr");
const { PNG } = require("pngjs");

const { en, ru, Formatter } = await loadI18n();

// Titles the household types; in the pseudo run they are the only unbracketed texts allowed.
const data =
  lang === "ru"
    ? {
        house: "Дом",
        kitchen: "Кухня",
        drawer: "Ящик",
        thing: "Серебряная ложка",
        query: "ложк",
        misspelled: "лажко",
        word: "ложка",
        description: "Бабушкина, к праздникам",
        tag: "Посуда",
        tag2: "Зима",
        tag2b: "Зимние вещи",
      }
    : {
        house: "House",
        kitchen: "Kitchen",
        drawer: "Drawer",
        thing: "Silver spoon",
        query: "spoo",
        misspelled: "spuun",
        word: "spoon",
        description: "Grandmother's, for holidays",
        tag: "Kitchenware",
        tag2: "Winter",
        tag2b: "Winter clothes",
      };
// The device's name in the list of sessions comes from its user agent.
const device = ["Chrome", "Linux"];
const dataWords = [
  ...Object.values(data),
  user,
  "ben",
  `${user}-renamed`,
  "Cubbyhold",
  "English",
  "Русский",
  ...device,
];

const { browser, context, page, problems } = await openPage({ context: { timezoneId: kZone, acceptDownloads: true } });
const zoneHeaders = new Set();
page.on("request", (r) => {
  if (new URL(r.url()).pathname.startsWith("/api/")) zoneHeaders.add(r.headers()["timezone"] ?? "(none)");
});

let step = "start";
const pagesSeen = [];

// A page (or an open dialog) is drawn: accessibility, then screenshots or the catalogue check.
async function seen(name) {
  await seenOn(page, name, { dark: true, words: dataWords });
  pagesSeen.push(name);
}

const text = (t, options = {}) => page.getByText(t, { exact: false, ...options }).first();
const button = (name) => page.getByRole("button", { name, exact: true }).first();
const link = (name) => page.getByRole("link", { name, exact: true }).first();
// A place in a list of places, whatever its row says beside the title.
const placeRow = (title) => page.locator("a.row .row-title").getByText(title, { exact: true }).first();
async function waitGone(locator) {
  await locator.waitFor({ state: "detached" });
}
async function mainText() {
  return page.locator("main").innerText();
}

function png(width, height, colour) {
  const image = new PNG({ width, height });
  for (let i = 0; i < width * height; i++) {
    const [r, g, b] = i % width < width / 2 ? colour : [250, 240, 220];
    image.data.set([r, g, b, 255], i * 4);
  }
  return PNG.sync.write(image);
}

// Noise does not compress: a photograph over the service's 4 MiB request limit.
function largePng(width, height) {
  const image = new PNG({ width, height });
  for (let i = 0; i < image.data.length; i++) image.data[i] = (i & 3) === 3 ? 255 : (Math.random() * 256) | 0;
  return PNG.sync.write(image);
}

async function addPlaceHere(title, label) {
  await page.getByLabel(label, { exact: true }).fill(title);
  await page
    .getByLabel(label, { exact: true })
    .locator("xpath=..")
    .getByRole("button", { name: T("common.add") })
    .click();
  await placeRow(title).waitFor();
}

const tmp = path.join(os.tmpdir(), `cubbyhold-web-${process.pid}`);
mkdirSync(tmp, { recursive: true });

try {
  // 1. Sign in and out: a deep link waits behind the sign-in page and is reached afterwards.
  step = "sign in";
  await page.goto(`${base}/#/tags`);
  await page.waitForURL(/#\/signin\?next=/);
  await page.getByRole("heading", { name: T("signin.title") }).waitFor();
  assert.equal((await page.evaluate(() => document.documentElement.lang)).split("-")[0], pseudo ? "en" : lang);
  await seen("signin");
  await fillSignIn(page, { secret: "wrong-password" });
  await text(T("error.login")).waitFor();
  await fillSignIn(page);
  await page.waitForURL(/#\/tags$/);
  await page.getByRole("heading", { name: T("tags.title") }).waitFor();
  assert.ok(await page.evaluate(() => sessionStorage.getItem("cubbyhold.token")), "token kept for the tab");
  assert.equal(await page.evaluate(() => localStorage.getItem("cubbyhold.token")), null);

  // A refused token with no device session to replace it returns to the sign-in page with a
  // message; afterwards the user is back.
  step = "refused token";
  await page.goto(`${base}/#/account`);
  await button(T("account.signOut")).click();
  await text(T("signin.signedOut")).waitFor();
  await fillSignIn(page, { shared: true });
  await page.waitForURL(/#\/$/);
  await page.evaluate(() => sessionStorage.setItem("cubbyhold.token", "not.a.token"));
  await page.goto(`${base}/#/account`);
  await page.reload();
  await text(T("signin.expired")).waitFor();
  await fillSignIn(page);
  await page.waitForURL(/#\/account$/);
  assert.equal(await page.evaluate(() => localStorage.getItem("cubbyhold.token")), null);
  // Signed in with a device session: a new tab needs no sign-in.
  const tab = await context.newPage();
  await tab.goto(`${base}/#/`);
  await tab.getByRole("heading", { name: T("home.due") }).waitFor();
  await tab.close();
  await button(T("account.signOut")).click();
  await text(T("signin.signedOut")).waitFor();
  await fillSignIn(page);
  await page.waitForURL(/#\/$/);

  // 2. Home, and 3. the place pages: house > kitchen > drawer.
  step = "places";
  await page.getByRole("heading", { name: T("home.due") }).waitFor();
  await text(T("home.noneDue")).waitFor();
  await text(T("home.noPlaces")).waitFor();
  await seen("home-empty");
  // A title of spaces passes the browser but not the service: its validation names the field.
  await page.getByLabel(T("place.addTop"), { exact: true }).fill("   ");
  await page
    .getByLabel(T("place.addTop"), { exact: true })
    .locator("xpath=..")
    .getByRole("button", { name: T("common.add") })
    .click();
  await text(T("error.validation", { fields: T("field.title") })).waitFor();
  await addPlaceHere(data.house, T("place.addTop"));
  await placeRow(data.house).click();
  await page.getByRole("heading", { name: data.house, level: 1 }).waitFor();
  await addPlaceHere(data.kitchen, T("place.addChild"));
  await placeRow(data.kitchen).click();
  await page.getByRole("heading", { name: data.kitchen, level: 1 }).waitFor();
  await addPlaceHere(data.drawer, T("place.addChild"));
  await placeRow(data.drawer).click();
  await page.getByRole("heading", { name: data.drawer, level: 1 }).waitFor();
  const crumbs = await page.getByRole("navigation", { name: T("place.breadcrumbs") }).innerText();
  assert.deepEqual(
    crumbs
      .split(/\n|›/)
      .map((s) => s.trim())
      .filter(Boolean),
    [T("nav.places"), data.house, data.kitchen],
  );
  const drawerUrl = page.url();

  // A photograph of the place, made here, larger than one request may carry: the page shrinks it.
  const large = largePng(1500, 1100);
  assert.ok(large.length > 4 * 1024 * 1024, `${large.length} bytes`);
  writeFileSync(path.join(tmp, "drawer.png"), large);
  await page.locator('input[type="file"][id^="upload-"]').setInputFiles(path.join(tmp, "drawer.png"));
  await page.locator(".gallery .tile").first().waitFor();

  // 4. A thing with a photograph.
  step = "thing";
  await button(T("thing.add")).click();
  await page.getByRole("dialog").waitFor();
  await seen("dialog-add-thing");
  await page.getByLabel(T("field.title"), { exact: true }).fill(data.thing);
  await page.getByLabel(T("field.description"), { exact: true }).fill(data.description);
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("common.add") })
    .click();
  await page.waitForURL(/#\/things\/\d+$/);
  const thingId = Number(page.url().match(/things\/(\d+)/)[1]);
  await page.getByRole("heading", { name: data.thing, level: 1 }).waitFor();
  await link(`${data.house} › ${data.kitchen} › ${data.drawer}`).waitFor();
  writeFileSync(path.join(tmp, "spoon-1.png"), png(120, 90, [200, 60, 40]));
  writeFileSync(path.join(tmp, "spoon-2.png"), png(90, 120, [40, 160, 90]));
  await page
    .locator('input[type="file"][id^="upload-"]')
    .setInputFiles([path.join(tmp, "spoon-1.png"), path.join(tmp, "spoon-2.png")]);
  await page.waitForFunction(() => document.querySelectorAll(".gallery .tile").length === 2);
  // A file the service cannot store answers 500 with its text, shown as a sentence.
  writeFileSync(path.join(tmp, "noextension"), png(10, 10, [0, 0, 0]));
  await page.locator('input[type="file"][id^="upload-"]').setInputFiles(path.join(tmp, "noextension"));
  await text(T("error.serverText", { detail: "" }).replace(/⟧$/, "")).waitFor();

  // Tags as chips: create one inline (it is attached at once), remove it, add it back.
  step = "tags on a thing";
  await button(T("thing.newTag")).click();
  await page.getByRole("dialog").getByLabel(T("field.title"), { exact: true }).fill(data.tag);
  await page.getByRole("dialog").getByText(T("style.green"), { exact: true }).click();
  await seen("dialog-new-tag");
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("tags.create") })
    .click();
  const chip = page.locator(".chips .chip", { hasText: data.tag });
  await chip.waitFor();
  assert.match(await chip.getAttribute("class"), /chip-green/);
  await button(T("thing.removeTag", { title: data.tag })).click();
  await waitGone(chip);
  await page.getByLabel(T("thing.addTag"), { exact: true }).selectOption({ label: data.tag });
  await page
    .getByLabel(T("thing.addTag"), { exact: true })
    .locator("xpath=..")
    .getByRole("button", { name: T("common.add") })
    .click();
  await chip.waitFor();

  // The reminder, set in the past: the wall clock typed is the one shown, in the browser's zone.
  step = "reminder";
  const yesterday = new Date(Date.now() - 24 * 3600 * 1000);
  // The date's parts in the zone, never a locale's display form: that differs between ICU versions.
  const part = Object.fromEntries(
    new Intl.DateTimeFormat("en", {
      timeZone: kZone,
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
    })
      .formatToParts(yesterday)
      .map((p) => [p.type, p.value]),
  );
  const inZone = `${part.year}-${part.month}-${part.day}`;
  await page.getByLabel(T("reminder.set"), { exact: true }).fill(`${inZone}T09:30`);
  await page
    .getByLabel(T("reminder.set"), { exact: true })
    .locator("xpath=..")
    .getByRole("button", { name: T("common.save") })
    .click();
  const [y, m, d] = inZone.split("-").map(Number);
  await page.locator(".notice.due").waitFor();
  const shownDue = await page.locator(".notice.due").innerText();
  // The browser's own formatting of the typed wall clock, so node's ICU plays no part.
  const when = await page.evaluate(
    ([y, m, d]) =>
      new Intl.DateTimeFormat(document.documentElement.lang, {
        dateStyle: "medium",
        timeStyle: "short",
      }).format(new Date(y, m - 1, d, 9, 30)),
    [y, m, d],
  );
  assert.ok(shownDue.includes(when), `reminder shown as typed (${when}): ${shownDue}`);
  await page.waitForTimeout(100);
  await seen("thing");

  await page.locator(".gallery .tile").first().click();
  await page.locator("dialog.viewer .viewer-stage img").waitFor();
  await seen("dialog-photo");
  await button(T("photos.menu")).click();
  await button(T("photos.delete")).click();
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("common.delete") })
    .click();
  await page.waitForFunction(() => document.querySelectorAll(".gallery .tile").length === 1);

  step = "due list";
  await link(T("nav.home")).click();
  const dueRow = page
    .locator("section", {
      has: page.getByRole("heading", { name: T("home.due") }),
    })
    .getByRole("link", { name: new RegExp(data.thing) });
  await dueRow.filter({ hasText: `${data.house} / ${data.kitchen} / ${data.drawer}` }).waitFor();
  const dueRowText = await dueRow.innerText();
  assert.match(dueRowText, /(^|\D)0?9:30/);
  await seen("home");

  // The place page lists the thing of its subtree with its path and its small picture (here
  // the full file, since the small one may not exist).
  await placeRow(data.house).click();
  // The path below this place is drawn once the places are loaded.
  await page
    .locator(".rows.virtual a.row", { hasText: data.thing })
    .filter({ hasText: `${data.kitchen} › ${data.drawer}` })
    .waitFor();
  await page.waitForFunction(() => {
    const img = document.querySelector(".rows.virtual img.thumb");
    return img && img.complete && img.naturalWidth > 0;
  });
  await seen("place");

  // 5. Search as you type, with the place path and the picture.
  step = "search";
  await link(T("nav.search")).click();
  const box = page.getByLabel(T("search.label"), { exact: true });
  // With the find route every text is searched; without it the plain search's rules are told.
  const findAnswers = () =>
    page.waitForResponse((r) => new URL(r.url()).pathname === "/api/v1/find" && r.status() !== 404);
  let answered = findAnswers();
  await box.fill("ab");
  await Promise.race([answered, text(T("search.tooShort")).waitFor()]);
  answered = findAnswers();
  await box.fill("a-b");
  await Promise.race([answered, text(T("search.rules")).waitFor()]);
  await seen("search-hint");
  // Two mistakes in a short word find nothing; the page offers the stored word as a link.
  await box.fill(data.misspelled);
  const suggestion = page.locator("main p a", { hasText: data.word });
  await suggestion.waitFor();
  await seen("search-suggestion");
  await suggestion.click();
  await page.locator("main a.row", { hasText: data.thing }).waitFor();
  assert.equal(await box.inputValue(), data.word);
  await box.fill(data.query);
  const hit = page.locator("main a.row", { hasText: data.thing });
  await hit.waitFor();
  assert.ok((await hit.innerText()).includes(`${data.house} › ${data.kitchen} › ${data.drawer}`));
  await page.waitForFunction(() =>
    [...document.querySelectorAll("main a.row img.thumb")].some((i) => i.complete && i.naturalWidth > 0),
  );
  await seen("search");
  await hit.click();
  await page.waitForURL(new RegExp(`#/things/${thingId}$`));

  // Moving: the thing to the kitchen; the kitchen's picker never offers itself or the drawer.
  step = "move";
  await button(T("thing.move")).click();
  await page.getByLabel(T("picker.filter"), { exact: true }).fill(data.kitchen);
  await seen("dialog-move");
  await page
    .getByRole("dialog")
    .getByRole("button", {
      name: `${data.house} › ${data.kitchen}`,
      exact: true,
    })
    .click();
  await link(`${data.house} › ${data.kitchen}`).waitFor();
  await link(data.kitchen).click();
  await page.getByRole("heading", { name: data.kitchen, level: 1 }).waitFor();
  await button(T("place.move")).click();
  // The list is drawn in one go once the places are loaded.
  await page.getByRole("dialog").getByRole("button", { name: data.house, exact: true }).waitFor();
  const offered = await page.getByRole("dialog").locator(".picker-list button").allInnerTexts();
  assert.deepEqual(offered, [T("picker.top"), data.house]);
  await button(T("common.close")).click();

  // 8. Labels for a place and the thing; the printed code opens the thing.
  step = "labels";
  await page.goto(`${base}/#/labels`);
  await text(T("labels.empty")).waitFor();
  await button(T("labels.addPlace")).click();
  await page.getByLabel(T("picker.filter"), { exact: true }).fill(data.drawer);
  await page
    .getByRole("dialog")
    .getByRole("button", {
      name: `${data.house} › ${data.kitchen} › ${data.drawer}`,
    })
    .click();
  // The picker stays open for more places until it is closed.
  await page.locator(".sheet .label").first().waitFor();
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("common.close") })
    .click();
  await page.getByLabel(T("labels.addThing"), { exact: true }).fill(data.query);
  await page.locator(".thing-finder .row-button", { hasText: data.thing }).click();
  await page.waitForFunction(() => document.querySelectorAll(".sheet .label").length === 2);
  await seen("labels");
  // Read at desktop size: on a phone the loopback warning pushes a label under the bottom bar.
  await page.setViewportSize({ width: 1366, height: 900 });
  const labelShot = await page.locator(".sheet .label", { hasText: data.thing }).locator("svg.qr").screenshot();
  const image = PNG.sync.read(labelShot);
  const code = jsQR(new Uint8ClampedArray(image.data), image.width, image.height);
  assert.ok(code, "the QR code decodes");
  assert.equal(code.data, `${base}/#/things/${thingId}`);
  const placeShot = PNG.sync.read(
    await page.locator(".sheet .label", { hasText: data.drawer }).locator("svg.qr").screenshot(),
  );
  assert.equal(
    jsQR(new Uint8ClampedArray(placeShot.data), placeShot.width, placeShot.height)?.data,
    drawerUrl.replace(/#.*/, "") + drawerUrl.slice(drawerUrl.indexOf("#")),
  );
  await page.setViewportSize({ width: 390, height: 844 });
  // Print: the sheet is three labels of 70 × 37 mm to a row, the screen parts are hidden.
  await page.emulateMedia({ media: "print" });
  const box70 = await page.locator(".sheet .label").first().boundingBox();
  assert.ok(
    Math.abs(box70.width - (70 * 96) / 25.4) < 2 && Math.abs(box70.height - (37 * 96) / 25.4) < 2,
    JSON.stringify(box70),
  );
  assert.equal(await page.locator(".topbar").isVisible(), false);
  if (!pseudo) {
    mkdirSync(shotsDir, { recursive: true });
    await page.setViewportSize({ width: 794, height: 1123 });
    await page.screenshot({ path: path.join(shotsDir, "labels-print-a4.png") });
  }
  await page.setViewportSize({ width: 390, height: 844 });
  await page.emulateMedia({ media: "screen" });
  // The label opens the thing (the code's address, in a fresh tab of the signed-in session).
  await page.goto(code.data);
  await page.getByRole("heading", { name: data.thing, level: 1 }).waitFor();

  // 6. Tags page: create, rename and restyle, delete saying how many things carry the tag.
  step = "tags page";
  await link(T("nav.tags")).click();
  await button(T("tags.new")).click();
  await page.getByRole("dialog").getByLabel(T("field.title"), { exact: true }).fill(data.tag2);
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("tags.create") })
    .click();
  await page.locator(".chip", { hasText: data.tag2 }).waitFor();
  await button(T("tags.editOne", { title: data.tag2 })).click();
  await page.getByRole("dialog").getByLabel(T("field.title"), { exact: true }).fill(data.tag2b);
  await page.getByRole("dialog").getByText(T("style.red"), { exact: true }).click();
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("common.save") })
    .click();
  const renamed = page.locator(".chip", { hasText: data.tag2b });
  await renamed.waitFor();
  assert.match(await renamed.getAttribute("class"), /chip-red/);
  const order = await page.locator("main .chip-text").allInnerTexts();
  assert.deepEqual(order, [...order].sort(F.compare));
  await seen("tags");
  await button(T("tags.deleteOne", { title: data.tag })).click();
  await text(T("tags.deleteText", { things: T("count.things", { count: 1 }) })).waitFor();
  await seen("dialog-delete-tag");
  await button(T("common.cancel")).click();
  await button(T("tags.deleteOne", { title: data.tag2b })).click();
  await text(T("tags.deleteText", { things: T("count.things", { count: 0 }) })).waitFor();
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("common.delete") })
    .click();
  await waitGone(renamed);

  // The tree page.
  step = "tree";
  await link(T("nav.places")).click();
  await page.getByRole("heading", { name: T("tree.title") }).waitFor();
  await button(T("tree.expandAll")).click();
  await link(data.drawer).waitFor();
  await seen("tree");

  // 10. The network down: a sentence where it happened, not a blank page.
  step = "offline";
  await context.setOffline(true);
  await link(T("nav.tags")).click();
  // Seen before, the tags are shown as this device kept them, under the offline banner; a page
  // it never saw says why it cannot be shown.
  await text(T("offline.banner")).waitFor();
  await page.getByRole("heading", { name: T("tags.title") }).waitFor();
  await page.goto(`${base}/#/places/999998`);
  await text(T("error.offlineRead")).waitFor();
  await context.setOffline(false);
  // A place that is not there: a page that says so and offers a search.
  await page.goto(`${base}/#/places/999999`);
  await page.getByRole("heading", { name: T("gone.place") }).waitFor();
  await page.getByLabel(T("gone.search"), { exact: true }).waitFor();
  await seen("missing-place");

  // 3. Deleting the kitchen names what goes with it: the drawer, the thing, three photographs.
  step = "delete place";
  await page.goto(`${base}/#/`);
  await placeRow(data.house).click();
  await placeRow(data.kitchen).click();
  await page.getByRole("heading", { name: data.kitchen, level: 1 }).waitFor();
  await page.locator(".rows.virtual a.row", { hasText: data.thing }).waitFor();
  await button(T("place.delete")).click();
  const inside = { things: T("count.things", { count: 1 }), places: T("count.placesPlain", { count: 1 }) };
  await page.getByRole("dialog").getByText(T("deletePlace.holds", inside)).waitFor();
  await seen("dialog-delete-place");
  await button(T("deletePlace.everything")).click();
  await text(T("deletePlace.doneAll", { title: data.kitchen, ...inside })).waitFor();
  await button(T("deletePlace.toParent", { title: data.house })).click();
  await page.getByRole("heading", { name: data.house, level: 1 }).waitFor();
  await text(T("place.noChildren")).waitFor();
  await link(T("nav.home")).click();
  await text(T("home.noneDue")).waitFor();

  // 7. Users: add one, change the password, rename oneself (warned first).
  step = "users";
  await link(T("nav.account")).click();
  await text(T("account.signedInAs", { name: user })).waitFor();
  await page.getByLabel(T("field.username"), { exact: true }).fill("ben");
  await page.locator("#add-user-password").fill("ben-secret-1");
  await button(T("account.addUserSubmit")).click();
  await text(T("account.userAdded", { name: "ben" })).waitFor();
  await page.getByLabel(T("field.newPassword"), { exact: true }).fill("anna-secret-2");
  await page.getByLabel(T("field.passwordAgain"), { exact: true }).fill("anna-secret-2");
  await button(T("account.passwordSubmit")).click();
  await text(T("account.passwordChanged")).waitFor();
  // The backup: a download, or the sentence of a service that cannot make one yet.
  const download = page.waitForEvent("download", { timeout: 5000 }).catch(() => null);
  await button(T("backup.download")).click();
  const saved = await Promise.race([
    download,
    text(T("error.backupMissing"))
      .waitFor()
      .then(() => null),
  ]);
  if (saved) assert.match(saved.suggestedFilename(), /\.tar\.zst$/);
  await seen("account");
  await page.getByLabel(T("field.newUsername"), { exact: true }).fill(`${user}-renamed`);
  await button(T("account.renameSubmit")).click();
  await text(T("account.renameConfirm", { name: `${user}-renamed` })).waitFor();
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("account.renameSubmit") })
    .click();
  // The device session carries the new name on: still signed in.
  await text(T("account.signedInAs", { name: `${user}-renamed` })).waitFor();
  await link(T("nav.home")).click();
  await page.getByRole("heading", { name: T("home.due") }).waitFor();

  // 9. Every request named the browser's zone.
  assert.deepEqual([...zoneHeaders], [kZone]);

  // The language can be switched and the choice is remembered.
  if (!pseudo) {
    step = "language";
    const other = lang === "ru" ? "en" : "ru";
    const O = new Formatter(other, other === "ru" ? ru : en);
    await link(T("nav.account")).click();
    await page.getByLabel(T("lang.label"), { exact: true }).selectOption(other);
    await page.getByRole("heading", { name: O.t("account.title"), level: 1 }).waitFor();
    await page.reload();
    await page.getByRole("heading", { name: O.t("account.title"), level: 1 }).waitFor();
    assert.equal((await page.evaluate(() => document.documentElement.lang)).split("-")[0], other);
  }
  assert.deepEqual(problems, []);
  console.log(`${locale}: every flow passed; pages checked: ${pagesSeen.join(", ")}`);
} catch (e) {
  await failed(page, e, { step, problems });
} finally {
  await browser.close();
}
