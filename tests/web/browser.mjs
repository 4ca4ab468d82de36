// What the browser scripts share: Chromium with the test's locale and zone, a signed-in page,
// the sign-in form, the API called directly to set up data, axe-core, the pseudo-language check,
// screenshots at a phone's and a laptop's size, and what a failed flow leaves behind. A script
// reads BASE_URL, APP_USER, APP_PASSWORD, APP_LOCALE ("en-GB", "ru-RU" or "pseudo") and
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
export const user = process.env.APP_USER;
export const password = process.env.APP_PASSWORD;
export const locale = process.env.APP_LOCALE ?? "en-GB";
// The pseudo-language runs the flows with every catalogue text marked, to find texts that are not.
export const pseudo = locale === "pseudo";
export const lang = pseudo ? "pseudo" : locale.slice(0, 2);
export const shotsDir = path.join(process.env.SHOTS_DIR ?? path.join(root, "build/web-screenshots"), lang);
export const kZone = "Asia/Tokyo";

const { en, ru, Formatter } = await loadI18n();
export const F = new Formatter(lang, lang === "ru" ? ru : en);
export const T = (key, params) => F.t(key, params);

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

// One API call with the token, in the test's zone unless told another (null: none); the parsed
// answer.
export async function call(token, method, route, body, { zone = kZone } = {}) {
  const headers = { Authorization: `Bearer ${token}`, "Content-Type": "application/json" };
  if (zone) headers.Timezone = zone;
  const r = await fetch(`${base}/api/v1${route}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  assert.ok(r.ok, `${method} ${route}: ${r.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// Chromium (with `args` on its command line) and one page; its script errors, and whatever the
// page's policy refuses (an inline script or style), are collected in problems. `context` adds
// to or overrides the browser context's options; with a token the page is signed in for this
// tab (the token where the app keeps it).
export async function openPage({ context: options = {}, token, timeout = 30000, args = [], problems = [] } = {}) {
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true, args });
  const context = await browser.newContext({
    locale: pseudo ? "en-GB" : locale,
    viewport: { width: 390, height: 844 },
    ...options,
  });
  if (token) await context.addInitScript((t) => sessionStorage.setItem("cubbyhold.token", t), token);
  if (pseudo) await context.addInitScript(() => localStorage.setItem("cubbyhold.lang", "pseudo"));
  const page = await context.newPage();
  page.setDefaultTimeout(timeout);
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.text().includes("Content Security Policy")) problems.push(`console: ${m.text()}`);
  });
  return { browser, context, page, problems };
}

// Chromium in the test's zone with a page already signed in for this tab.
export async function openSignedIn(token) {
  return openPage({ context: { timezoneId: kZone }, token });
}

// Fills in the sign-in form the page shows and sends it.
export async function signIn(page, { name = user, secret = password, shared = false } = {}) {
  await page.getByLabel(T("field.username"), { exact: true }).fill(name);
  await page.getByLabel(T("field.password"), { exact: true }).fill(secret);
  if (shared) await page.getByLabel(T("signin.shared")).check();
  await page
    .getByRole("button", { name: T("signin.submit"), exact: true })
    .first()
    .click();
}

// Accessibility of what the page shows now: nothing serious or critical.
export async function axe(page, name) {
  // Evaluated, not added as an inline script element, which the page's policy refuses.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const result = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  });
  const bad = result.filter((v) => v.impact === "serious" || v.impact === "critical");
  assert.deepEqual(bad, [], `axe on ${name}`);
}

// In the pseudo-language, every visible text and every text meant for a person in an attribute
// must have come from the catalogue; `words` are the household's own titles, allowed as typed.
export async function untranslated(page, name, words) {
  const texts = await page.evaluate(() => {
    const out = [document.body.innerText];
    for (const el of document.querySelectorAll("[aria-label], [placeholder], [title], img[alt]")) {
      for (const attr of ["aria-label", "placeholder", "title", "alt"]) {
        const v = el.getAttribute(attr);
        if (v) out.push(v);
      }
    }
    out.push(document.title);
    return out;
  });
  const longestFirst = [...words].sort((a, b) => b.length - a.length);
  const left = [];
  for (let text of texts) {
    // Innermost first: a message may hold another (a count inside a sentence).
    for (let before = ""; before !== text;) ((before = text), (text = text.replace(/⟦[^⟦⟧]*⟧/g, " ")));
    for (const w of longestFirst) text = text.split(w).join(" ");
    for (const piece of text.split(/\s+/)) if (/\p{L}/u.test(piece)) left.push(piece);
  }
  assert.deepEqual(left, [], `untranslated text on ${name}`);
}

// Screenshots of the page as it is, at 390×844 and 1366×768: `${name}-WIDTHxHEIGHT.png`.
export async function shots(page, name, { dir = shotsDir, fullPage = true } = {}) {
  mkdirSync(dir, { recursive: true });
  for (const [width, height] of [
    [390, 844],
    [1366, 768],
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(120);
    await page.screenshot({ path: path.join(dir, `${name}-${width}x${height}.png`), fullPage });
  }
  await page.setViewportSize({ width: 390, height: 844 });
}

// A page is drawn: accessibility, then the screenshots (in the pseudo-language, the catalogue
// check on `words` instead); with `dark`, accessibility again in the dark theme and its phone
// screenshot `${name}-dark-390x844.png`.
export async function seen(page, name, { dir = shotsDir, fullPage = true, dark = false, words = [] } = {}) {
  await page.waitForTimeout(150);
  await axe(page, name);
  if (pseudo) await untranslated(page, name, words);
  else await shots(page, name, { dir, fullPage });
  if (!dark) return;
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForTimeout(60);
  await axe(page, `${name} (dark)`);
  if (!pseudo) await page.screenshot({ path: path.join(dir, `${name}-dark-390x844.png`), fullPage });
  await page.emulateMedia({ colorScheme: "light" });
}

// A flow failed: a screenshot of the page as it was, where the flow was and what the page
// reported, then the error again so that the script ends with it.
export async function failed(page, error, { step, problems = [], shot = "failure", dir = shotsDir }) {
  mkdirSync(dir, { recursive: true });
  await page?.screenshot({ path: path.join(dir, `${shot}.png`), fullPage: true }).catch(() => {});
  console.error(`${locale}: failed at step "${step}" (${page?.url() ?? "no page yet"})`);
  if (problems.length) console.error(problems.join("\n"));
  throw error;
}
