// What the browser scripts share: Chromium with the test's locale and zone, a signed-in page,
// the API called directly to set up data, axe-core, and screenshots at a phone's and a laptop's
// size. A script reads BASE_URL, APP_USER, APP_PASSWORD, APP_LOCALE ("en-GB", "ru-RU") and
// SHOTS_DIR from the environment, as tests/support/web.h passes them.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { loadI18n, root } from "./i18n.mjs";

const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

export const base = process.env.BASE_URL.replace(/\/+$/, "");
export const locale = process.env.APP_LOCALE ?? "en-GB";
export const lang = locale.slice(0, 2);
export const shotsDir = path.join(process.env.SHOTS_DIR ?? path.join(root, "build/web-screenshots"), lang);
export const kZone = "Asia/Tokyo";

const { en, ru, Formatter } = await loadI18n();
const formatter = new Formatter(lang, lang === "ru" ? ru : en);
export const T = (key, params) => formatter.t(key, params);

// Debian's chromium, or the browser CHROMIUM names.
export function findChromium() {
  for (const candidate of [process.env.CHROMIUM, "/usr/bin/chromium", "/usr/bin/chromium-browser"]) {
    if (!candidate) continue;
    try {
      readFileSync(candidate, { flag: "r" });
      return candidate;
    } catch {}
  }
  throw new Error("no chromium (apt-get install chromium) and CHROMIUM is not set");
}

// A bearer token of the test's user, from the login route.
export async function login() {
  const r = await fetch(`${base}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username: process.env.APP_USER, password: process.env.APP_PASSWORD }),
  });
  assert.equal(r.status, 200, await r.clone().text());
  return (await r.json()).token;
}

// One API call with the token; the parsed answer.
export async function call(token, method, route, body) {
  const r = await fetch(`${base}/api/v1${route}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json", Timezone: kZone },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  assert.ok(r.ok, `${method} ${route}: ${r.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// Chromium with a page already signed in for this tab (the token where the app keeps it).
export async function openSignedIn(token) {
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true });
  const context = await browser.newContext({ locale, timezoneId: kZone, viewport: { width: 390, height: 844 } });
  await context.addInitScript((t) => sessionStorage.setItem("cubbyhold.token", t), token);
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  // Whatever the page's policy refuses (an inline script or style) shows here.
  page.on("console", (m) => {
    if (m.text().includes("Content Security Policy")) problems.push(`console: ${m.text()}`);
  });
  return { browser, context, page, problems };
}

export async function axe(page, name) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const result = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  });
  const bad = result.filter((v) => v.impact === "serious" || v.impact === "critical");
  assert.deepEqual(bad, [], `axe on ${name}`);
}

// Accessibility, then full-page screenshots at 390×844 and 1366×768.
export async function seen(page, name) {
  await page.waitForTimeout(150);
  await axe(page, name);
  mkdirSync(shotsDir, { recursive: true });
  for (const [width, height] of [
    [390, 844],
    [1366, 768],
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(120);
    await page.screenshot({ path: path.join(shotsDir, `${name}-${width}x${height}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 390, height: 844 });
}
