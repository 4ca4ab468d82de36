// Paths, photographs and find hits in Chromium: a long path keeps the place that holds the thing
// on a 360 px screen, a thing's photographs lead its page and open in a viewer driven by keys and
// swipes, and find hits mark what matched.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { T, axe, base, call, failed, lang, locale, login, openSignedIn, seen, shotsDir } from "./browser.mjs";

const require = createRequire(import.meta.url);
const { PNG } = require("pngjs");

const names =
  lang === "ru"
    ? {
        places: ["Дом", "Ванная комната", "Шкафчик под раковиной", "Синяя пластиковая коробка"],
        thing: "Насадки для зубной щётки",
        word: "Насадки",
        charger: "Зарядка",
        description: "для электрической щётки",
        described: "электрической",
        spare: "Запасные насадки",
        tag: "Ванная",
      }
    : {
        places: ["House", "Bathroom", "Under the sink cupboard", "Blue plastic box"],
        thing: "Toothbrush heads",
        word: "Toothbrush",
        charger: "Charger",
        description: "for the electric toothbrush",
        described: "electric",
        spare: "Spare toothbrush heads",
        tag: "Bathroom",
      };

function png(colour) {
  const image = new PNG({ width: 1600, height: 1200 });
  for (let i = 0; i < 1600 * 1200; i++) image.data.set([...colour, 255], i * 4);
  return PNG.sync.write(image);
}

const token = await login();
let parent = null;
for (const title of names.places) parent = (await call(token, "POST", "/places", { title, parent_id: parent })).id;
const thing = await call(token, "POST", "/things", { place_id: parent, title: names.thing, description: "" });
await call(token, "POST", "/things", { place_id: parent, title: names.charger, description: names.description });
// Outside the box, carrying the tag: found by the same word, kept or dropped by the filters.
const house = (await call(token, "GET", "/places")).places.find((p) => p.title === names.places[0]);
const spare = await call(token, "POST", "/things", { place_id: house.id, title: names.spare, description: "" });
const tag = await call(token, "POST", "/tags", { title: names.tag, style: "blue" });
await call(token, "POST", `/tags/${tag.id}/thing/${spare.id}`);
for (const colour of [
  [200, 40, 40],
  [40, 160, 60],
  [40, 60, 200],
]) {
  const form = new FormData();
  form.append("thing_id", String(thing.id));
  form.append("files", new Blob([png(colour)], { type: "image/png" }), "photo.png");
  const r = await fetch(`${base}/api/v1/images`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}` },
    body: form,
  });
  assert.equal(r.status, 200, await r.text());
}

const { browser, page, problems } = await openSignedIn(token);
let step = "start";
try {
  // At 360 px the path gives way in the middle; the box that holds the thing stays whole.
  step = "path";
  await page.setViewportSize({ width: 360, height: 780 });
  await page.goto(`${base}/#/things/${thing.id}`);
  await page.getByRole("heading", { name: names.thing, level: 1 }).waitFor();
  const full = names.places.join(" › ");
  const shape = await page.evaluate(() => {
    const p = document.querySelector(".path-link .path");
    const shown = p.querySelector(".path-text");
    return {
      title: p.getAttribute("title"),
      spoken: p.querySelector(".sr-only").textContent,
      text: shown.textContent,
      cut: shown.scrollWidth > shown.clientWidth,
      right: shown.getBoundingClientRect().right,
      width: innerWidth,
    };
  });
  assert.equal(shape.title, full);
  assert.equal(shape.spoken, full);
  // "…" for the places that gave way (the first as well when there is no room), the last whole.
  assert.ok(
    [[names.places[0], "…", names.places.at(-1)].join(" › "), `… › ${names.places.at(-1)}`].includes(shape.text),
    shape.text,
  );
  assert.equal(shape.cut, false);
  assert.ok(shape.right <= shape.width, "the path is on the screen");
  // A long press shows the whole path.
  await page.locator(".path-link .path").dispatchEvent("contextmenu");
  await page.locator(".path-link .path.whole").waitFor();
  await page.screenshot({ path: path.join(shotsDir, "path-360.png") });

  // The photographs come first, as a strip.
  step = "photographs first";
  const order = await page.evaluate(() => {
    const strip = document.querySelector(".gallery").getBoundingClientRect().top;
    const where = document.querySelector("#where-title").getBoundingClientRect().top;
    return strip < where;
  });
  assert.ok(order, "the photographs lead the thing's page");
  await page.setViewportSize({ width: 390, height: 844 });

  // The viewer: keys and swipes go from one photograph to the next.
  step = "viewer";
  const heading = (n) => page.getByRole("heading", { name: T("photos.position", { n, count: 3 }) });
  await page.locator(".gallery .tile").first().click();
  await heading(1).waitFor();
  await axe(page, "photo viewer");
  await page.keyboard.press("ArrowRight");
  await heading(2).waitFor();
  const stage = await page.locator(".viewer-stage").boundingBox();
  const y = stage.y + stage.height / 2;
  await page.mouse.move(stage.x + stage.width * 0.8, y);
  await page.mouse.down();
  await page.mouse.move(stage.x + stage.width * 0.2, y, { steps: 5 });
  await page.mouse.up();
  await heading(3).waitFor();
  await page.keyboard.press("ArrowLeft");
  await heading(2).waitFor();
  // Fitted to the screen, then at the stored size.
  const img = page.locator(".viewer-stage img");
  await page.waitForFunction(() => document.querySelector(".viewer-stage img")?.complete);
  const fitted = await img.evaluate((el) => ({ w: el.clientWidth, natural: el.naturalWidth }));
  assert.equal(fitted.natural, 1000);
  assert.ok(fitted.w <= 390, JSON.stringify(fitted));
  await page.getByRole("button", { name: T("photos.fullSize"), exact: true }).click();
  assert.equal(await img.evaluate((el) => el.clientWidth), 1000);
  await page.getByRole("button", { name: T("photos.fullSize"), exact: true }).click();
  await seen(page, "photo-viewer");
  // Deleting is in the menu and asks first.
  step = "delete photograph";
  await page.getByRole("button", { name: T("photos.menu"), exact: true }).click();
  await page.getByRole("button", { name: T("photos.delete"), exact: true }).click();
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("common.delete"), exact: true })
    .click();
  await page.waitForFunction(() => document.querySelectorAll(".gallery .tile").length === 2);
  await seen(page, "thing-photos-first");

  // A place's things as a grid of their pictures, remembered on the device.
  step = "grid";
  await page.goto(`${base}/#/places/${parent}`);
  await page.getByRole("button", { name: T("layout.grid"), exact: true }).click();
  await page.waitForFunction(() => document.querySelectorAll(".thing-grid .grid-tile").length === 2);
  assert.equal(await page.locator(".thing-grid .grid-tile", { hasText: names.thing }).locator("img").count(), 1);
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll(".thing-grid .grid-tile").length === 2);
  await seen(page, "place-grid");
  await page.getByRole("button", { name: T("layout.rows"), exact: true }).click();

  // Find marks what matched, in a title and in a description.
  step = "find marks";
  await page.goto(`${base}/#/search?q=${encodeURIComponent(names.word)}`);
  const marked = page.locator(".row-title mark").first();
  await marked.waitFor();
  assert.equal((await marked.textContent()).toLocaleLowerCase(), names.word.toLocaleLowerCase());
  await page.getByLabel(T("search.label"), { exact: true }).fill(names.described);
  // The charger matched by its description: the part of it that matched is marked.
  await page
    .locator("a.row", { hasText: names.charger })
    .locator(".row-sub mark", { hasText: new RegExp(`^${names.described}$`, "i") })
    .waitFor();
  await seen(page, "search-marks");

  // Filters: a place keeps the hits in its subtree, a tag the things that carry it.
  step = "find filters";
  await page.getByLabel(T("search.label"), { exact: true }).fill(names.word);
  const rows = page.locator("ul.rows a.row .row-title");
  await page.locator("a.row", { hasText: names.spare }).waitFor();
  await page.getByRole("button", { name: T("search.anyPlace"), exact: true }).click();
  await page
    .getByRole("dialog")
    .getByRole("button", { name: names.places.join(" › "), exact: true })
    .click();
  await page.getByRole("button", { name: T("search.inPlace", { place: names.places.join(" › ") }) }).waitFor();
  await page.waitForFunction(
    (spareTitle) =>
      ![...document.querySelectorAll("ul.rows a.row .row-title")].some((e) => e.textContent.includes(spareTitle)),
    names.spare,
  );
  assert.ok((await rows.allInnerTexts()).some((title) => title.includes(names.thing.split(" ")[0])));
  await page.getByRole("button", { name: T("search.clearPlace"), exact: true }).click();
  await page.getByLabel(T("search.tagFilter"), { exact: true }).selectOption(String(tag.id));
  await page.waitForFunction((n) => document.querySelectorAll("ul.rows a.row").length === n, 1);
  assert.deepEqual(await rows.allInnerTexts(), [names.spare]);
  await seen(page, "search-filters");

  assert.deepEqual(problems, []);
  console.log(`${locale}: the view flows passed`);
} catch (e) {
  await failed(page, e, { step, problems, shot: "views-failure" });
} finally {
  await browser.close();
}
