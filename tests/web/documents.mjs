// The documents of the web app in Chromium against a running service: a PDF added to a thing
// shows its first page, opens in the browser's viewer from a blob fetched with the token, a
// receipt goes from the camera input to the list in three taps, a document is deleted, and a
// place has documents of its own.
//   BASE_URL=http://127.0.0.1:PORT APP_USER=NAME APP_PASSWORD=PASSWORD APP_LOCALE=ru-RU \
//   SHOTS_DIR=build/debug/web-screenshots node documents.mjs
// APP_LOCALE "pseudo" fails on any page text that did not come from the catalogue.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { T, base, call, failed, lang, login, openPage, seen as seenOn } from "./browser.mjs";

const require = createRequire(import.meta.url);
const { PNG } = require("pngjs");

const data =
  lang === "ru"
    ? {
        place: "Прачечная",
        thing: "Стиральная машина",
        manual: "Инструкция.pdf",
        lease: "Договор.pdf",
      }
    : {
        place: "Laundry",
        thing: "Washing machine",
        manual: "Manual.pdf",
        lease: "Lease.pdf",
      };
const dataWords = [...Object.values(data), "Cubbyhold"];

// A one-page PDF with a blue square, its cross-reference offsets counted.
function pdf(width, height) {
  const content = "0 0 1 rg 10 10 100 100 re f\n";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Contents 4 0 R /Resources << >> >>`,
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
  ];
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((o, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

function png(width, height) {
  const image = new PNG({ width, height });
  for (let i = 0; i < width * height; i++) image.data.set([240, 240, (i % width) % 256, 255], i * 4);
  return PNG.sync.write(image);
}

// The household: one place with one thing, made through the API.
const token = await login();
const place = await call(token, "POST", "/places", { title: data.place });
const thing = await call(token, "POST", "/things", { place_id: place.id, title: data.thing, description: "" });

const { browser, context, page, problems } = await openPage({ context: { acceptDownloads: true }, token });
// Each blob: address the app makes, with the type and size of its blob.
await context.addInitScript(() => {
  const make = URL.createObjectURL;
  window.blobsMade = {};
  URL.createObjectURL = (blob) => {
    const url = make(blob);
    window.blobsMade[url] = { type: blob.type, size: blob.size };
    return url;
  };
});
// A page is drawn: accessibility in light and dark, and screenshots at a phone's and a laptop's
// size (in the pseudo-language, the catalogue check instead).
const seen = (name) => seenOn(page, `documents-${name}`, { dark: true, words: dataWords });

const tmp = path.join(os.tmpdir(), `cubbyhold-documents-${process.pid}`);
mkdirSync(tmp, { recursive: true });
const rowOf = (title) => page.locator("ul.documents > li").filter({ hasText: title }).first();
let step = "start";

try {
  step = "an empty list";
  await page.goto(`${base}/#/things/${thing.id}`);
  await page.getByRole("heading", { name: T("documents.title") }).waitFor();
  await page.getByText(T("documents.none")).waitFor();

  // A PDF: its row shows the first page, drawn on a canvas from the preview fetched with the token.
  step = "add a PDF";
  const manual = path.join(tmp, data.manual);
  writeFileSync(manual, pdf(612, 792));
  await page.locator(`#document-thing-${thing.id}`).setInputFiles(manual);
  await rowOf(data.manual).waitFor();
  await page.waitForFunction(() => {
    const c = document.querySelector("ul.documents canvas");
    if (!c || c.width < 2) return false;
    const [r, g, b] = c.getContext("2d").getImageData(Math.round(c.width * 0.1), c.height - 5, 1, 1).data;
    return b > 180 && r < 100 && g < 100;
  });

  // A receipt from the camera: the button, the camera's shutter, its "use photo"; here the
  // chosen file stands for the last two.
  step = "photograph a receipt";
  const receipt = path.join(tmp, "IMG_0001.png");
  writeFileSync(receipt, png(300, 500));
  const receiptInput = page.locator(`#receipt-thing-${thing.id}`);
  assert.equal(await receiptInput.getAttribute("capture"), "environment");
  const chooser = page.waitForEvent("filechooser");
  await page.getByText(T("documents.receipt"), { exact: true }).click();
  await (await chooser).setFiles(receipt);
  const receiptPrefix = T("documents.receiptTitle", { when: "\u0000" }).split("\u0000")[0];
  await page.locator("ul.documents > li").nth(1).waitFor();
  const receiptRow = await page.locator("ul.documents > li").nth(1).innerText();
  assert.ok(receiptRow.includes(receiptPrefix), `${receiptRow} has no ${receiptPrefix}`);
  await seen("thing");

  // Opening the PDF: a new tab on a blob: address holding the PDF's bytes.
  step = "open the PDF";
  const popup = context.waitForEvent("page");
  await rowOf(data.manual)
    .getByRole("button", {
      name: T("documents.openOne", { title: data.manual }),
    })
    .click();
  const viewer = await popup;
  await viewer.waitForURL(/^blob:/);
  // The page's policy lets it fetch no blob: address, so the blob is the one it recorded.
  assert.deepEqual(await page.evaluate((u) => window.blobsMade[u], viewer.url()), {
    type: "application/pdf",
    size: pdf(612, 792).length,
  });
  await viewer.close();

  step = "delete a document";
  await rowOf(data.manual)
    .getByRole("button", {
      name: T("documents.deleteOne", { title: data.manual }),
    })
    .click();
  await page.getByRole("dialog").waitFor();
  await seen("delete");
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("common.delete"), exact: true })
    .click();
  await rowOf(data.manual).waitFor({ state: "detached" });
  assert.equal(await page.locator("ul.documents > li").count(), 1);

  step = "a place's documents";
  const lease = path.join(tmp, data.lease);
  writeFileSync(lease, pdf(842, 595));
  await page.goto(`${base}/#/places/${place.id}`);
  await page.getByRole("heading", { name: T("documents.title") }).waitFor();
  await page.locator(`#document-place-${place.id}`).setInputFiles(lease);
  await rowOf(data.lease).waitFor();
  await seen("place");

  assert.deepEqual(problems, []);
  console.log(`documents (${lang}): every step passed`);
} catch (e) {
  await failed(page, e, { step, problems, shot: "documents-failure" });
} finally {
  await browser.close();
}
