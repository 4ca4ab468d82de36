// Browsing flows of the household web app in Chromium, against a running service with an empty
// database: orders in the reader's language, bulk moves and tags of twenty things with ranges
// chosen by shift-click, tag pages reached from a chip and from find, tag and tree counts, and
// deleting a place while keeping its contents.
//   BASE_URL=http://127.0.0.1:PORT APP_USER=NAME APP_PASSWORD=PASSWORD APP_LOCALE=ru-RU \
//   SHOTS_DIR=build/debug/web-screenshots node browse.mjs
import assert from "node:assert/strict";
import {
  F,
  T,
  axe as axeOn,
  base,
  call as callWith,
  failed,
  lang,
  locale,
  login,
  openPage,
  seen as seenOn,
  signIn,
} from "./browser.mjs";

// Titles whose order byte comparison gets wrong ("Ё" after "Я", capitals before small letters),
// and the order a reader of each language expects.
const kTitles = ["Ёлочные игрушки", "Антресоль", "банки", "Яблоки", "apple", "Zebra"];
const kTitleOrder = {
  en: ["apple", "Zebra", "Антресоль", "банки", "Ёлочные игрушки", "Яблоки"],
  ru: ["Антресоль", "банки", "Ёлочные игрушки", "Яблоки", "apple", "Zebra"],
};
const data =
  lang === "ru"
    ? { house: "Дом", pantry: "Кладовка", box: "Коробка", shelf: "Полка", crate: "Ящик", inner: "Пакет", tag: "Поход" }
    : { house: "House", pantry: "Pantry", box: "Box", shelf: "Shelf", crate: "Crate", inner: "Bag", tag: "Camping" };

// The household is laid out through the API, as another device of the household would.
let token = "";
const call = (method, route, body) => callWith(token, method, route, body, { zone: "UTC" });
const addPlace = async (title, parent = null) => (await call("POST", "/places", { title, parent_id: parent })).id;
const addThing = async (title, place) => (await call("POST", "/things", { place_id: place, title })).id;

const { browser, page, problems } = await openPage();

let step = "start";
const pagesSeen = [];

// Accessibility of what the page shows now: nothing serious or critical.
const axe = (name) => axeOn(page, name);

async function seen(name) {
  await seenOn(page, `browse-${name}`);
  pagesSeen.push(name);
}

const button = (name) => page.getByRole("button", { name, exact: true }).first();
const text = (t) => page.getByText(t, { exact: false }).first();
const titles = () => page.locator("main .rows.virtual .row-title").allInnerTexts();
const dialog = () => page.getByRole("dialog");

try {
  step = "sign in";
  token = await login();
  const house = await addPlace(data.house);
  const pantry = await addPlace(data.pantry, house);
  const box = await addPlace(data.box, house);
  const shelf = await addPlace(data.shelf, house);
  const crate = await addPlace(data.crate, house);
  const inner = await addPlace(data.inner, crate);
  for (const title of kTitles) await addThing(title, pantry);
  const boxed = [];
  for (let i = 1; i <= 20; i++) boxed.push(await addThing(`${data.box} ${i}`, box));
  const crated = [await addThing(`${data.crate} A`, crate), await addThing(`${data.crate} B`, crate)];
  const tag = (await call("POST", "/tags", { title: data.tag, style: "green" })).id;

  await page.goto(`${base}/#/signin`);
  await signIn(page);
  await page.getByRole("heading", { name: T("home.due") }).waitFor();

  // Titles in the reader's order, then newest first; the choice outlives a reload.
  step = "orders";
  await page.goto(`${base}/#/places/${pantry}`);
  await page.getByRole("heading", { name: data.pantry, level: 1 }).waitFor();
  await page.getByLabel(T("order.label"), { exact: true }).selectOption("title");
  await page.locator("main .row-title", { hasText: "Zebra" }).waitFor();
  assert.deepEqual(await titles(), kTitleOrder[lang]);
  await seen("place-by-title");
  await page.getByLabel(T("order.label"), { exact: true }).selectOption("newest");
  await page.waitForFunction(
    (first) => document.querySelector("main .rows.virtual .row-title")?.textContent === first,
    "Zebra",
  );
  assert.deepEqual(await titles(), [...kTitles].reverse());
  await page.reload();
  await page.getByRole("heading", { name: data.pantry, level: 1 }).waitFor();
  assert.equal(await page.getByLabel(T("order.label"), { exact: true }).inputValue(), "newest");
  await page.getByLabel(T("order.label"), { exact: true }).selectOption("title");
  // Places in the tree and in lists are in the reader's order too.
  await page.goto(`${base}/#/places/${house}`);
  await page.getByRole("heading", { name: data.house, level: 1 }).waitFor();
  const placeTitles = await page.locator("main .rows:not(.virtual) .row-title").allInnerTexts();
  assert.deepEqual(placeTitles, [...placeTitles].sort(F.compare));

  // Twenty things: tagged at once, then moved at once.
  step = "bulk tag";
  await page.goto(`${base}/#/places/${box}`);
  await page.getByRole("heading", { name: data.box, level: 1 }).waitFor();
  await page.getByLabel(T("bulk.selectAll", { count: F.number(20) }), { exact: true }).check();
  await text(T("bulk.selected", { things: T("count.things", { count: 20 }) })).waitFor();
  await seen("bulk-selected");
  await button(T("bulk.addTag")).click();
  await dialog().getByLabel(T("bulk.tag"), { exact: true }).selectOption(String(tag));
  await seen("dialog-bulk-tag");
  await dialog()
    .getByRole("button", { name: T("bulk.addTag"), exact: true })
    .click();
  const things20 = T("count.things", { count: 20 });
  await page
    .getByRole("status")
    .getByText(T("bulk.tagged", { things: things20, tag: data.tag }))
    .waitFor();
  const counted = await call("GET", "/tags/counts");
  assert.equal(counted.tags.find((g) => g.id === tag).things, 20);

  step = "bulk move";
  await page.getByLabel(T("bulk.selectAll", { count: F.number(20) }), { exact: true }).check();
  await button(T("bulk.move")).click();
  await dialog().getByRole("searchbox").fill(data.shelf);
  await seen("dialog-bulk-move");
  await dialog()
    .getByRole("button", { name: `${data.house} › ${data.shelf}` })
    .click();
  await page
    .getByRole("status")
    .getByText(T("bulk.moved", { things: things20 }))
    .waitFor();
  const onShelf = await call("GET", `/things/place/${shelf}`);
  assert.deepEqual(
    onShelf.things.map((th) => th.id).sort((a, b) => a - b),
    boxed,
  );
  assert.equal((await call("GET", `/things/place/${box}`)).things.length, 0);

  // A shift-click selects the range from the last click.
  step = "range";
  await page.goto(`${base}/#/places/${shelf}`);
  await page.getByRole("heading", { name: data.shelf, level: 1 }).waitFor();
  const boxes = page.locator("main .rows.virtual input[type=checkbox]");
  await boxes.nth(1).click();
  await boxes.nth(5).click({ modifiers: ["Shift"] });
  await text(T("bulk.selected", { things: T("count.things", { count: 5 }) })).waitFor();
  await seen("range-selected");
  await button(T("bulk.clear")).click();

  // The tag page, from a chip of a list and from a find hit.
  step = "tag page";
  await page.locator("main .row-chips a", { hasText: data.tag }).first().click();
  await page.waitForURL(new RegExp(`#/tags/${tag}$`));
  await page.getByRole("heading", { name: data.tag, level: 1 }).waitFor();
  await text(things20).waitFor();
  await page.getByLabel(T("order.label"), { exact: true }).selectOption("title");
  await page.locator("main .rows.virtual .row-title").first().waitFor();
  // The list draws only the rows near the window; those drawn come first, in title order with
  // numbers by their value ("Box 2" before "Box 10"), as the place page orders them.
  const tagged = await titles();
  const expected = boxed.map((_, i) => `${data.box} ${i + 1}`).sort(F.compare);
  assert.deepEqual(tagged, expected.slice(0, tagged.length));
  await seen("tag-page");
  // Three of them lose the tag from its own page.
  step = "bulk untag";
  const onTagPage = page.locator("main .rows.virtual input[type=checkbox]");
  await onTagPage.nth(0).click();
  await onTagPage.nth(2).click({ modifiers: ["Shift"] });
  await button(T("bulk.removeTag")).click();
  await dialog().getByLabel(T("bulk.tag"), { exact: true }).selectOption(String(tag));
  await dialog()
    .getByRole("button", { name: T("bulk.removeTag"), exact: true })
    .click();
  const three = T("count.things", { count: 3 });
  await page
    .getByRole("status")
    .getByText(T("bulk.untagged", { things: three, tag: data.tag }))
    .waitFor();
  assert.equal((await call("GET", "/tags/counts")).tags.find((g) => g.id === tag).things, 17);
  step = "tag from find";
  await page.goto(`${base}/#/search?q=${encodeURIComponent(data.tag.slice(0, 4))}`);
  await page.locator("main a.row", { hasText: data.tag }).click();
  await page.waitForURL(new RegExp(`#/tags/${tag}$`));
  await page.getByRole("heading", { name: data.tag, level: 1 }).waitFor();
  // The Tags page names how many things carry each tag.
  await page.goto(`${base}/#/tags`);
  await page.locator("main .row-sub", { hasText: T("count.things", { count: 17 }) }).waitFor();
  await seen("tags-with-counts");
  // The tree counts the things in each subtree and says so.
  await page.goto(`${base}/#/places`);
  await button(T("tree.expandAll")).click();
  await text(T("tree.subtreeThings", { count: 28 })).waitFor();
  await seen("tree-counts");

  // Deleting the crate keeps what it holds: its things and its bag go up to the house.
  step = "delete keeping contents";
  await page.goto(`${base}/#/places/${crate}`);
  await page.getByRole("heading", { name: data.crate, level: 1 }).waitFor();
  await button(T("place.delete")).click();
  const inside = { things: T("count.things", { count: 2 }), places: T("count.placesPlain", { count: 1 }) };
  await dialog().getByText(T("deletePlace.holds", inside)).waitFor();
  await seen("dialog-delete-place");
  await button(T("deletePlace.keep", { parent: data.house })).click();
  const kept = T("deletePlace.doneKept", {
    title: data.crate,
    parent: data.house,
    things: T("count.things", { count: 2 }),
    places: T("count.placesPlain", { count: 1 }),
  });
  await page.getByRole("status").getByText(kept).waitFor();
  await seen("dialog-deleted-keeping");
  await button(T("deletePlace.toParent", { title: data.house })).click();
  await page.getByRole("heading", { name: data.house, level: 1 }).waitFor();
  await page.locator("main .row-title", { hasText: data.inner }).waitFor();
  for (const id of crated) assert.equal((await call("GET", `/things/${id}`)).place_id, house);
  assert.equal((await call("GET", `/places/${inner}`)).parent_id, house);

  assert.deepEqual(problems, []);
  console.log(`${locale}: browsing flows passed; pages checked: ${pagesSeen.join(", ")}`);
} catch (e) {
  await failed(page, e, { step, problems, shot: "browse-failure" });
} finally {
  await browser.close();
}
