// Cataloguing a box from a phone, against two running instances of the service on one database:
//   BASE_URL=http://127.0.0.1:PORT PUBLIC_BASE_URL=http://127.0.0.1:PORT2 PUBLIC_URL=https://... \
//   APP_USER=NAME APP_PASSWORD=PASSWORD APP_LOCALE=ru-RU SHOTS_DIR=DIR node capture.mjs
// BASE_URL's instance has no PUBLIC_URL, PUBLIC_BASE_URL's has PUBLIC_URL. The capture sheet
// adds five things with photographs and tags, counting the taps; the scanner reads labels
// from a fake camera (a video made here from the labels page's own QR codes); labels carry
// PUBLIC_URL; a page opened under a name that is not loopback is no secure context and the
// scanner says what to do instead. The user must exist; the database should be empty.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { root } from "./i18n.mjs";
import {
  T,
  base,
  call as callWith,
  failed,
  lang,
  login,
  openPage,
  seen as seenOn,
  shotsDir,
  signIn as fillSignIn,
} from "./browser.mjs";

const require = createRequire(import.meta.url);
const jsQR = require("jsqr");
const { PNG } = require("pngjs");
// The app's own QR encoder, so the codes are made as the labels page makes them.
const { encode } = await import(pathToFileURL(path.join(root, "webapp/node_modules/uqr/dist/index.mjs")).href);

const publicBase = process.env.PUBLIC_BASE_URL.replace(/\/+$/, "");
const publicUrl = process.env.PUBLIC_URL;
const port = new URL(base).port;
// Not loopback by name, so no secure context; the browser still connects to 127.0.0.1.
const lanHost = "household.test";

const data =
  lang === "ru"
    ? {
        box: "Коробка с инструментами",
        shelf: "Полка в гараже",
        attic: "Чердак",
        things: ["Дрель", "Молоток", "Рулетка", "Отвёртки", "Уровень"],
        tag: "Инструменты",
        tag2: "Хрупкое",
      }
    : {
        box: "Tool box",
        shelf: "Garage shelf",
        attic: "Attic",
        things: ["Drill", "Hammer", "Tape measure", "Screwdrivers", "Spirit level"],
        tag: "Tools",
        tag2: "Fragile",
      };

const tmp = path.join(os.tmpdir(), `cubbyhold-capture-${process.pid}`);
mkdirSync(tmp, { recursive: true });
mkdirSync(shotsDir, { recursive: true });

// The service's API straight from node, to set up and to check what the pages did.
let token = "";
const call = (method, route, body) => callWith(token, method, route, body, { zone: "UTC" });

// QR modules as grey levels, `scale` pixels each, centred on a white square of `side` pixels.
function qrPixels(text, side) {
  const qr = encode(text, { ecc: "M", border: 4 });
  const scale = Math.floor(side / qr.size);
  const offset = Math.floor((side - qr.size * scale) / 2);
  const grey = new Uint8Array(side * side).fill(255);
  for (let y = 0; y < qr.size * scale; y++)
    for (let x = 0; x < qr.size * scale; x++)
      if (qr.data[Math.floor(y / scale)][Math.floor(x / scale)]) grey[(y + offset) * side + x + offset] = 0;
  return grey;
}

// A few frames of 640 × 480 in Chromium's fake-camera format (YUV 4:2:0): the code in the middle.
function y4m(text, file) {
  const w = 640;
  const h = 480;
  const side = 420;
  const grey = qrPixels(text, side);
  const luma = Buffer.alloc(w * h, 235);
  for (let y = 0; y < side; y++)
    for (let x = 0; x < side; x++) luma[(y + (h - side) / 2) * w + x + (w - side) / 2] = grey[y * side + x] ? 235 : 16;
  const chroma = Buffer.alloc((w / 2) * (h / 2) * 2, 128);
  const frames = [Buffer.from(`YUV4MPEG2 W${w} H${h} F10:1 Ip A1:1 C420jpeg\n`)];
  for (let i = 0; i < 5; i++) frames.push(Buffer.from("FRAME\n"), luma, chroma);
  writeFileSync(file, Buffer.concat(frames));
  return file;
}

function qrPng(text, file) {
  const side = 480;
  const grey = qrPixels(text, side);
  const image = new PNG({ width: side, height: side });
  for (let i = 0; i < side * side; i++) image.data.set([grey[i], grey[i], grey[i], 255], i * 4);
  writeFileSync(file, PNG.sync.write(image));
  return file;
}

function photo(file, colour) {
  const image = new PNG({ width: 320, height: 240 });
  for (let i = 0; i < 320 * 240; i++) {
    const [r, g, b] = i % 320 < 160 ? colour : [250, 240, 220];
    image.data.set([r, g, b, 255], i * 4);
  }
  writeFileSync(file, PNG.sync.write(image));
  return file;
}

const problems = [];
let step = "start";

async function openBrowser(video) {
  const args = [`--host-resolver-rules=MAP ${lanHost} 127.0.0.1`];
  if (video)
    args.push(
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
      `--use-file-for-fake-video-capture=${video}`,
    );
  return openPage({ context: { hasTouch: true }, args, problems });
}

let page;
const button = (name) => page.getByRole("button", { name, exact: true }).first();
const dialog = () => page.getByRole("dialog");

// A page is drawn: accessibility in light and dark, and screenshots of the screen's size.
const seen = (name) => seenOn(page, name, { fullPage: false, dark: true });

async function signIn(at) {
  await page.goto(`${at}/#/`);
  await fillSignIn(page);
  await page.getByRole("heading", { name: T("home.due") }).waitFor();
}

// Taps as a person makes them; typing is not counted.
let taps = 0;
async function tap(locator) {
  taps++;
  await locator.click();
}

let browser;
try {
  step = "set-up";
  token = await login();
  const box = await call("POST", "/places", { title: data.box, parent_id: null });
  const shelf = await call("POST", "/places", { title: data.shelf, parent_id: null });
  const attic = await call("POST", "/places", { title: data.attic, parent_id: null });
  await call("POST", "/tags", { title: data.tag2, style: "red" });
  const photos = data.things.map((_, i) => photo(path.join(tmp, `photo-${i}.png`), [40 * i, 120, 200 - 30 * i]));

  // 1. Capture: five things with a photograph and a tag each, in one sheet.
  ({ browser, page } = await openBrowser(null));
  await signIn(base);
  step = "capture sheet";
  await page.goto(`${base}/#/places/${box.id}`);
  await page.getByRole("heading", { name: data.box, level: 1 }).waitFor();
  await button(T("capture.start")).click();
  await dialog()
    .getByRole("heading", { name: T("capture.title", { place: data.box }) })
    .waitFor();
  await seen("capture-empty");
  // One upload fails on the way; the thing shows it, and Retry sends it.
  let failOnce = true;
  await page.route("**/api/v1/images", async (route) => {
    if (failOnce && route.request().method() === "POST") {
      failOnce = false;
      await route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"disk full"}' });
    } else await route.continue();
  });
  const perThing = [];
  for (const [i, title] of data.things.entries()) {
    const before = taps;
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), tap(dialog().locator("label.camera"))]);
    await chooser.setFiles(photos[i]);
    await dialog().locator(".previews img").waitFor();
    await tap(dialog().getByLabel(T("field.title"), { exact: true }));
    await page.keyboard.type(title);
    if (i === 0) {
      // The first thing's tag is made on the spot; it stays chosen for the next things.
      await tap(dialog().getByLabel(T("capture.newTag"), { exact: true }));
      await page.keyboard.type(data.tag);
      await page.keyboard.press("Enter");
      await dialog().getByRole("button", { name: data.tag, pressed: true }).waitFor();
    } else if (i === 2) {
      await tap(dialog().getByRole("button", { name: data.tag2 }));
    } else if (i === 3) {
      // Chosen for the third thing: taken off again for this one.
      await tap(dialog().getByRole("button", { name: data.tag2, pressed: true }));
    }
    if (i === 1) {
      await dialog().getByText(T("capture.more")).click();
      await dialog().getByLabel(T("field.description"), { exact: true }).fill("18 V");
      await dialog().getByLabel(T("capture.reminder"), { exact: true }).fill("2030-05-01T09:00");
      await seen("capture-filled");
    }
    await tap(dialog().getByRole("button", { name: T("common.save"), exact: true }));
    await dialog()
      .getByRole("status")
      .filter({ hasText: T("capture.count", { count: i + 1 }) })
      .waitFor();
    perThing.push(taps - before);
  }
  console.log(`taps per thing (photo, title, tag, save): ${perThing.join(", ")}`);
  for (const n of perThing) assert.ok(n <= 4, `a thing took ${n} taps`);
  step = "failed upload";
  const failed = dialog().locator(".capture-item", { hasText: data.things[0] });
  await failed.getByRole("button", { name: T("capture.retry") }).waitFor();
  await seen("capture-failed-upload");
  await failed.getByRole("button", { name: T("capture.retry") }).click();
  await failed.getByText(T("capture.photosSent", { count: 1 })).waitFor();
  for (const title of data.things)
    await dialog()
      .locator(".capture-item", { hasText: title })
      .getByText(T("capture.photosSent", { count: 1 }))
      .waitFor();
  await seen("capture-added");
  await button(T("capture.done")).click();
  await page.locator("a.row .row-title").getByText(data.things[4], { exact: true }).waitFor();

  step = "captured things";
  const inBox = (await call("GET", `/things/place/${box.id}`)).things;
  assert.deepEqual(inBox.map((th) => th.title).sort(), [...data.things].sort());
  const byTitle = new Map(inBox.map((th) => [th.title, th]));
  const wantTags = [[data.tag], [data.tag], [data.tag, data.tag2], [data.tag], [data.tag]];
  for (const [i, title] of data.things.entries()) {
    const th = byTitle.get(title);
    const tags = (th.tags ?? []).map((g) => g.title).sort();
    assert.deepEqual(tags, wantTags[i].sort(), `tags of ${title}`);
    const images = (await call("GET", `/images/thing/${th.id}`)).images;
    assert.equal(images.length, 1, `photographs of ${title}`);
  }
  const second = byTitle.get(data.things[1]);
  assert.equal(second.description, "18 V");
  const reminder = await call("GET", `/things/notifications/${second.id}`);
  assert.match(reminder.notification_date, /^2030-05-01/);

  // The "+" of the top bar asks where, then opens the same sheet.
  step = "capture from the top bar";
  await page.goto(`${base}/#/tags`);
  await button(T("capture.open")).click();
  await seen("capture-where");
  await dialog().getByRole("button", { name: data.attic, exact: true }).click();
  await dialog()
    .getByRole("heading", { name: T("capture.title", { place: data.attic }) })
    .waitFor();
  await button(T("capture.done")).click();
  await dialog().waitFor({ state: "detached" });

  // 2. Labels: on the instance without PUBLIC_URL, opened from loopback, printing warns first.
  step = "labels from loopback";
  const first = byTitle.get(data.things[0]);
  const third = byTitle.get(data.things[2]);
  await page.goto(`${base}/#/labels?p=${shelf.id}&t=${first.id}`);
  await page.waitForFunction(() => document.querySelectorAll(".sheet .label").length === 2);
  const warning = T("labels.loopback", { address: `${base}/`, key: "PUBLIC_URL" });
  await page.locator("main .notice").getByText(warning).waitFor();
  await button(T("labels.print")).click();
  await dialog()
    .getByRole("heading", { name: T("labels.loopbackTitle") })
    .waitFor();
  await seen("labels-loopback-warning");
  await button(T("common.cancel")).click();
  await browser.close();
  browser = null;

  // With PUBLIC_URL the labels hold the household's address and no warning shows.
  step = "labels with PUBLIC_URL";
  ({ browser, page } = await openBrowser(null));
  await signIn(publicBase);
  await page.goto(`${publicBase}/#/labels?p=${shelf.id}&t=${first.id},${third.id}`);
  await page.waitForFunction(() => document.querySelectorAll(".sheet .label").length === 3);
  await page.waitForTimeout(300);
  assert.equal(await page.locator("main .notice").count(), 0, "no warning with PUBLIC_URL");
  // At desktop size, where no bottom bar lies over a label near the edge of the window.
  await page.setViewportSize({ width: 1366, height: 900 });
  const read = async (title) => {
    const shot = PNG.sync.read(await page.locator(".sheet .label", { hasText: title }).locator("svg.qr").screenshot());
    return jsQR(new Uint8ClampedArray(shot.data), shot.width, shot.height)?.data;
  };
  const firstLabel = await read(first.title);
  const thirdLabel = await read(third.title);
  const shelfLabel = await read(data.shelf);
  assert.equal(firstLabel, `${publicUrl}#/things/${first.id}`);
  assert.equal(thirdLabel, `${publicUrl}#/things/${third.id}`);
  assert.equal(shelfLabel, `${publicUrl}#/places/${shelf.id}`);
  await browser.close();
  browser = null;

  // 3. The scanner reads a thing's label from the camera and opens the thing.
  step = "scan a thing's label";
  ({ browser, page } = await openBrowser(y4m(firstLabel, path.join(tmp, "first.y4m"))));
  await browser.contexts()[0].grantPermissions(["camera"], { origin: base });
  await signIn(base);
  await button(T("scan.open")).click();
  await page.waitForURL(new RegExp(`#/things/${first.id}$`));
  await page.getByRole("heading", { name: first.title, level: 1 }).waitFor();

  // Scanning things into a box keeps the camera open and lists each thing moved.
  step = "scan things into a box";
  await page.goto(`${base}/#/places/${shelf.id}`);
  await button(T("scan.into")).click();
  await dialog().locator(".scanned").getByText(first.title).waitFor();
  await dialog().getByText(T("scan.movedHere")).waitFor();
  await seen("scan-into");
  await button(T("scan.done")).click();
  await page.locator("a.row .row-title").getByText(first.title, { exact: true }).waitFor();
  assert.equal((await call("GET", `/things/${first.id}`)).place_id, shelf.id);
  await browser.close();
  browser = null;

  // A thing moves to the box whose label is scanned.
  step = "move by scanning";
  ({ browser, page } = await openBrowser(y4m(shelfLabel, path.join(tmp, "shelf.y4m"))));
  await browser.contexts()[0].grantPermissions(["camera"], { origin: base });
  await signIn(base);
  await page.goto(`${base}/#/things/${third.id}`);
  await page.getByRole("heading", { name: third.title, level: 1 }).waitFor();
  await button(T("scan.move")).click();
  await dialog().waitFor({ state: "detached" });
  await page.locator("main").getByRole("link", { name: data.shelf }).first().waitFor();
  assert.equal((await call("GET", `/things/${third.id}`)).place_id, shelf.id);
  await browser.close();
  browser = null;

  // 4. Opened under a name that is not loopback, plain HTTP is no secure context: the scanner
  // says what to do, and reads the label from a photograph instead.
  step = "no secure context";
  ({ browser, page } = await openBrowser(null));
  const lanBase = `http://${lanHost}:${port}`;
  await signIn(lanBase);
  assert.equal(await page.evaluate(() => window.isSecureContext), false);
  await button(T("scan.open")).click();
  await dialog()
    .getByText(T("scan.insecure", { https: "HTTPS" }))
    .waitFor();
  await seen("scan-insecure");
  await dialog()
    .locator("#scan-photo")
    .setInputFiles(qrPng(thirdLabel, path.join(tmp, "third.png")));
  await page.waitForURL(new RegExp(`#/things/${third.id}$`));
  await page.getByRole("heading", { name: third.title, level: 1 }).waitFor();

  // 5. A label of a deleted thing or place opens a page that says so and offers search.
  step = "deleted";
  const gone = byTitle.get(data.things[4]);
  await call("DELETE", `/things/${gone.id}`);
  await call("DELETE", `/places/${attic.id}`);
  for (const [hash, heading] of [
    [`#/things/${gone.id}`, T("gone.thing")],
    [`#/places/${attic.id}`, T("gone.place")],
  ]) {
    await page.goto(`${lanBase}/${hash}`);
    await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
  }
  await seen("gone");
  await page.getByLabel(T("gone.search"), { exact: true }).fill(data.things[3].slice(0, 4));
  await button(T("nav.search")).click();
  await page.waitForURL(/#\/search\?q=/);

  assert.deepEqual(problems, []);
  console.log(`capture flows passed (${lang}); screenshots in ${shotsDir}`);
} catch (e) {
  await failed(page, e, { step, problems });
} finally {
  if (browser) await browser.close();
}
