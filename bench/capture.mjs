// Cataloguing ten things with a photograph each, in Chromium at phone size: the capture sheet
// against the earlier flow (Add a thing, its page, Add photos, back to the place). Counts the
// taps (typing aside) and times each flow from the place page to the last photograph stored.
//   node bench/capture.mjs BASE_URL USER PASSWORD
// Each flow works in a new place of its own, which it deletes afterwards.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch, login, require } from "./browser.mjs";

const { PNG } = require("pngjs");

const [base, user, password] = process.argv.slice(2);
const kThings = 10;

const token = await login(base, user, password);
async function call(method, route, body) {
  const response = await fetch(`${base}/api/v1${route}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${route}: ${response.status}`);
  return response.json();
}

// The same ten photographs for both flows: 1200 × 900, as a phone's camera file shrunk.
const tmp = path.join(os.tmpdir(), `cubbyhold-capture-bench-${process.pid}`);
mkdirSync(tmp, { recursive: true });
const photos = Array.from({ length: kThings }, (_, n) => {
  const image = new PNG({ width: 1200, height: 900 });
  for (let i = 0; i < 1200 * 900; i++)
    image.data.set([(i * 7 + n * 40) & 255, (i >> 8) & 255, (n * 25) & 255, 255], i * 4);
  const file = path.join(tmp, `photo-${n}.png`);
  writeFileSync(file, PNG.sync.write(image));
  return file;
});

const browser = await launch();

async function flow(name, run) {
  const place = await call("POST", "/places", { title: `bench ${name} ${Date.now()}`, parent_id: null });
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, locale: "en-GB" });
  await context.addInitScript((t) => sessionStorage.setItem("cubbyhold.token", t), token);
  const page = await context.newPage();
  page.setDefaultTimeout(120000);
  await page.goto(`${base}/#/places/${place.id}`);
  await page.getByRole("heading", { name: place.title, level: 1 }).waitFor();
  let taps = 0;
  const tap = async (locator) => {
    taps++;
    await locator.click();
  };
  const started = performance.now();
  await run(page, tap, place);
  // Done when every photograph is stored.
  for (;;) {
    const { images } = await call("GET", `/images/place/${place.id}`);
    if (images.filter((i) => i.thing_id !== null).length >= kThings) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  const seconds = (performance.now() - started) / 1000;
  await context.close();
  const { things } = await call("GET", `/things/place/${place.id}`);
  for (const th of things) await call("DELETE", `/things/${th.id}`);
  await call("DELETE", `/places/${place.id}`);
  console.log(`${name}: ${taps} taps (${(taps / kThings).toFixed(1)} a thing), ${seconds.toFixed(1)} s`);
}

const button = (page, name) => page.getByRole("button", { name, exact: true }).first();

await flow("capture sheet", async (page, tap) => {
  await tap(button(page, "Add with the camera"));
  const sheet = page.getByRole("dialog");
  for (let i = 0; i < kThings; i++) {
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), tap(sheet.locator("label.camera"))]);
    await chooser.setFiles(photos[i]);
    await tap(sheet.getByLabel("Title", { exact: true }));
    await page.keyboard.type(`Thing ${i + 1}`);
    await tap(sheet.getByRole("button", { name: "Save", exact: true }));
    await sheet.getByText(i === 0 ? "1 thing added" : `${i + 1} things added`).waitFor();
  }
  await tap(button(page, "Done"));
});

await flow("earlier flow", async (page, tap, place) => {
  for (let i = 0; i < kThings; i++) {
    await tap(button(page, "Add a thing"));
    await tap(page.getByRole("dialog").getByLabel("Title", { exact: true }));
    await page.keyboard.type(`Thing ${i + 1}`);
    await tap(page.getByRole("dialog").getByRole("button", { name: "Add", exact: true }));
    await page.getByRole("heading", { name: `Thing ${i + 1}`, level: 1 }).waitFor();
    const [chooser] = await Promise.all([
      page.waitForEvent("filechooser"),
      tap(page.locator("label[for^=upload-thing]")),
    ]);
    await chooser.setFiles(photos[i]);
    await page.locator(".gallery .tile").first().waitFor();
    await tap(page.locator("main").getByRole("link", { name: place.title }).first());
    await page.getByRole("heading", { name: place.title, level: 1 }).waitFor();
  }
});

await browser.close();
rmSync(tmp, { recursive: true, force: true });
