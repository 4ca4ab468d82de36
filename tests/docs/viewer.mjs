// Opens the viewer page in headless Chromium and checks that it renders every operation of the
// document. Against a running service:
//   BASE_URL=http://127.0.0.1:PORT node viewer.mjs
// or against a directory written by cubbyhold_docs_site, served here on a loopback port:
//   SITE_DIR=build/debug/docs-site node viewer.mjs
// Chromium is $CHROMIUM, else the first chromium or chromium-browser on PATH.
import assert from "node:assert/strict";
import { accessSync, constants } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { load } from "./modules.mjs";

const { chromium } = await load("playwright-core");

// Every operation of the served document is rendered: the methods of each path.
const kMethods = new Set(["get", "put", "post", "delete", "options", "head", "patch"]);
const operationsOf = (doc) =>
  Object.values(doc.paths).reduce((n, item) => n + Object.keys(item).filter((k) => kMethods.has(k)).length, 0);

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  throw new Error("no chromium on PATH (apt-get install chromium) and CHROMIUM is not set");
}

const kTypes = {
  ".html": "text/html",
  ".json": "application/json",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

// A static server over the written directory, on a free loopback port.
async function serveDirectory(root) {
  const server = createServer(async (req, res) => {
    const file = path.join(root, path.normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)));
    try {
      if (!file.startsWith(path.resolve(root) + path.sep)) throw new Error("outside");
      const body = await readFile(file);
      res.writeHead(200, {
        "Content-Type": kTypes[path.extname(file)] ?? "application/octet-stream",
        "X-Content-Type-Options": "nosniff",
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}` };
}

let server;
let base = process.env.BASE_URL;
if (!base) {
  if (!process.env.SITE_DIR) {
    console.error("set BASE_URL (a running service) or SITE_DIR (a written docs site)");
    process.exit(2);
  }
  ({ server, base } = await serveDirectory(path.resolve(process.env.SITE_DIR)));
}
base = base.replace(/\/+$/, "");

const browser = await chromium.launch({ executablePath: findChromium(), headless: true });
try {
  const page = await browser.newPage();
  const failures = [];
  page.on("pageerror", (err) => failures.push(`page error: ${err.message}`));
  // A script or style the page's policy refuses shows as a console error.
  page.on("console", (msg) => {
    if (msg.text().includes("Content Security Policy")) failures.push(`console: ${msg.text()}`);
  });
  page.on("response", (res) => {
    if (res.status() >= 400) failures.push(`${res.status()} ${res.url()}`);
  });
  const documentLoaded = page.waitForResponse(`${base}/docs/doc.json`);

  const answer = await page.goto(`${base}/docs/index.html`);
  assert.equal(answer.status(), 200);
  const documentAnswer = await documentLoaded;
  assert.equal(documentAnswer.status(), 200);
  const operations = operationsOf(await documentAnswer.json());
  assert.ok(operations >= 38, `${operations} operations in the document`);
  await page.waitForFunction((n) => document.querySelectorAll(".opblock").length >= n, operations, {
    timeout: 30000,
  });
  // Let a late render settle before counting.
  await page.waitForTimeout(500);
  const rendered = await page.locator(".opblock").count();
  assert.equal(rendered, operations, `${rendered} operations rendered`);
  const title = await page.locator(".info .title").first().innerText();
  assert.match(title, /^Cubbyhold API/);
  assert.deepEqual(failures, []);
  console.log(`viewer at ${base}/docs/index.html: ${rendered} operations rendered`);
} finally {
  await browser.close();
  server?.close();
}
