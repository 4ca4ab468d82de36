// The labels page in Chromium: every sheet format keeps a long title inside its label, the first
// label can start further down a half-used sheet, several places are added in one picker, and
// "Label" on a thing starts a sheet with just that thing, offering what was chosen before.
import assert from "node:assert/strict";
import path from "node:path";
import { T, axe, base, call, failed, lang, locale, login, openSignedIn, seen, shotsDir } from "./browser.mjs";

const names =
  lang === "ru"
    ? { house: "Дом", garage: "Гараж", box: "Синяя коробка", drill: "Дрель" }
    : { house: "House", garage: "Garage", box: "Blue box", drill: "Drill" };
// Sixty characters without a space to break at, and sixty with many.
const longTitles = ["Ш".repeat(12) + "Extraordinarilylongtitlewithoutanyspaceatall" + "1234", ""];
longTitles[1] = "Spare parts for the old garden hose reel, blue and green set";
assert.equal(longTitles[0].length, 60);
assert.equal(longTitles[1].length, 60);

const kFormats = [
  { id: "a4-3x8", width: 70, height: 37, columns: 3 },
  { id: "a4-2x7", width: 99.1, height: 38.1, columns: 2 },
  { id: "a4-3x7", width: 63.5, height: 38.1, columns: 3 },
  { id: "a4-4x10", width: 48.5, height: 25.4, columns: 4 },
  { id: "letter-3x10", width: 66.7, height: 25.4, columns: 3 },
];
const px = (mm) => (mm * 96) / 25.4;

const token = await login();
const house = await call(token, "POST", "/places", { title: names.house, parent_id: null });
const garage = await call(token, "POST", "/places", { title: names.garage, parent_id: house.id });
const box = await call(token, "POST", "/places", { title: names.box, parent_id: garage.id });
const things = [];
for (const title of longTitles)
  things.push(await call(token, "POST", "/things", { place_id: box.id, title, description: "" }));
const drill = await call(token, "POST", "/things", { place_id: garage.id, title: names.drill, description: "" });

const { browser, page, problems } = await openSignedIn(token);
let step = "start";
try {
  // Several places in one picker, which stays open and marks what was chosen.
  step = "picker";
  await page.goto(`${base}/#/labels?t=${things.map((t) => t.id).join(",")}`);
  await page.locator(".sheet .label").nth(1).waitFor();
  await page
    .getByRole("button", { name: T("labels.addPlace"), exact: true })
    .first()
    .click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: `${names.house} › ${names.garage}`, exact: true }).click();
  await dialog.getByRole("button", { name: `${names.house} › ${names.garage} › ${names.box}`, exact: true }).click();
  await page.waitForFunction(() => document.querySelectorAll(".sheet .label:not(.skipped)").length === 4);
  assert.equal(await dialog.locator("[aria-pressed=true]").count(), 2);
  await axe(page, "labels picker");
  await page
    .getByRole("button", { name: T("common.close"), exact: true })
    .first()
    .click();

  // Every format: each label has the format's size in print, and its title stays inside it.
  for (const format of kFormats) {
    step = `format ${format.id}`;
    await page.emulateMedia({ media: "screen" });
    await page.getByLabel(T("labels.format"), { exact: true }).selectOption(format.id);
    await page.locator(`.sheet[data-format="${format.id}"]`).waitFor();
    await page.emulateMedia({ media: "print" });
    const boxes = await page.evaluate(() =>
      [...document.querySelectorAll(".sheet .label:not(.skipped)")].map((label) => {
        const title = label.querySelector(".label-title");
        const r = label.getBoundingClientRect();
        const t = title.getBoundingClientRect();
        return {
          label: { x: r.x, y: r.y, w: r.width, h: r.height },
          title: { x: t.x, y: t.y, right: t.right, bottom: t.bottom },
          overflow: title.scrollWidth > title.clientWidth + 1 || title.scrollHeight > title.clientHeight + 1,
          lines: title.dataset.lines,
          text: title.textContent,
        };
      }),
    );
    assert.equal(boxes.length, 4);
    for (const b of boxes) {
      const where = `${format.id} "${b.text}"`;
      assert.ok(Math.abs(b.label.w - px(format.width)) < 1.5 && Math.abs(b.label.h - px(format.height)) < 1.5, where);
      assert.ok(b.title.x >= b.label.x - 0.5 && b.title.right <= b.label.x + b.label.w + 0.5, `${where} width`);
      assert.ok(b.title.y >= b.label.y - 0.5 && b.title.bottom <= b.label.y + b.label.h + 0.5, `${where} height`);
      if (b.lines !== "cut") assert.equal(b.overflow, false, `${where} shown whole`);
    }
    // The labels of one row sit side by side, a column gap apart.
    const [a, c] = boxes;
    if (format.columns > 1) assert.ok(Math.abs(c.label.y - a.label.y) < 1 && c.label.x > a.label.x, format.id);
    // The printed page has the sheet's paper size (points: A4 595 × 842, Letter 612 × 792).
    const pdf = (await page.pdf({ preferCSSPageSize: true })).toString("latin1");
    const [, w, h] = pdf.match(/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/);
    const paper = format.id.startsWith("letter") ? [612, 792] : [595.3, 841.9];
    assert.ok(Math.abs(w - paper[0]) < 1 && Math.abs(h - paper[1]) < 1, `${format.id} paper ${w} × ${h}`);
    await page.setViewportSize({ width: Math.ceil(px(format.id.startsWith("letter") ? 215.9 : 210)), height: 1123 });
    await page.screenshot({ path: path.join(shotsDir, `labels-print-${format.id}.png`) });
    await page.setViewportSize({ width: 390, height: 844 });
  }
  await page.emulateMedia({ media: "screen" });

  // A half-used sheet: starting at label 5 leaves four empty cells before the first label.
  step = "first label";
  await page.getByLabel(T("labels.start"), { exact: true }).fill("5");
  await page.getByLabel(T("labels.start"), { exact: true }).press("Enter");
  await page.waitForFunction(() => document.querySelectorAll(".sheet .label.skipped").length === 4);
  assert.match(page.url(), /start=5/);
  await page.emulateMedia({ media: "print" });
  const cells = await page.evaluate(() =>
    [...document.querySelectorAll(".sheet .label")].slice(0, 5).map((l) => {
      const r = l.getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), skipped: l.classList.contains("skipped") };
    }),
  );
  const last = kFormats.at(-1);
  // Letter, three to a row: label 5 is the second of the second row.
  assert.deepEqual(
    cells.map((c) => c.skipped),
    [true, true, true, true, false],
  );
  assert.equal(cells[4].y, cells[3].y);
  assert.ok(Math.abs(cells[4].x - cells[3].x - px(last.width + 3.2)) < 2, JSON.stringify(cells));
  await page.emulateMedia({ media: "screen" });
  await seen(page, "labels-sheet");

  // "Label" on a thing: a sheet with only that thing, and an offer to add back what was chosen.
  step = "label one";
  await page.goto(`${base}/#/things/${drill.id}`);
  await page.getByRole("link", { name: T("labels.printOne"), exact: true }).click();
  await page.waitForURL(new RegExp(`#/labels\\?t=${drill.id}$`));
  await page.waitForFunction(() => document.querySelectorAll(".sheet .label").length === 1);
  await page.getByText(T("labels.earlier", { count: 4 })).waitFor();
  await seen(page, "labels-one");
  await page.getByRole("button", { name: T("labels.addEarlier"), exact: true }).click();
  await page.waitForFunction(() => document.querySelectorAll(".sheet .label:not(.skipped)").length === 5);
  step = "clear";
  await page.getByRole("button", { name: T("labels.clear"), exact: true }).click();
  await page.getByText(T("labels.empty")).waitFor();

  assert.deepEqual(problems, []);
  console.log(`${locale}: the labels flows passed`);
} catch (e) {
  await failed(page, e, { step, problems, shot: "labels-failure" });
} finally {
  await browser.close();
}
