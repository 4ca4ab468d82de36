// Staying signed in, in Chromium against a running service whose tokens live a few seconds:
//   BASE_URL=http://127.0.0.1:PORT APP_USER=NAME APP_PASSWORD=PASSWORD TOKEN_LIFETIME=SECONDS \
//   APP_LOCALE=en-GB node sessions.mjs
// A device session survives new tabs, token expiry and a refused token; its secret is out of
// script's reach; a shared computer keeps nothing; the Account page lists the devices and
// signs one or all of them out. The user must exist and have no sessions.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { T, base, findChromium, locale, signIn as fillSignIn } from "./browser.mjs";

const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const lifetime = Number(process.env.TOKEN_LIFETIME);

const browser = await chromium.launch({ executablePath: findChromium(), headless: true });
const problems = [];
// Every answer of the service, per device, to tell a refused call from a silent refresh.
const answers = [];

// A device: a browser profile of its own (its own cookies and storage).
async function device() {
  const context = await browser.newContext({ locale, viewport: { width: 390, height: 844 } });
  context.on("response", (r) => {
    const { pathname } = new URL(r.url());
    if (pathname.startsWith("/api/") || pathname.startsWith("/auth/")) answers.push({ pathname, status: r.status() });
  });
  const page = await open(context);
  return { context, page };
}

async function open(context) {
  const page = await context.newPage();
  page.setDefaultTimeout(20000);
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  return page;
}

const heading = (page, key) => page.getByRole("heading", { name: T(key), level: 1 }).waitFor();
const button = (page, name) => page.getByRole("button", { name, exact: true }).first();

async function signIn(page, shared = false) {
  await page.goto(`${base}/#/`);
  await heading(page, "signin.title");
  await fillSignIn(page, { shared });
  await page.getByRole("heading", { name: T("home.due") }).waitFor();
}

// A new tab of the device: signed in at once, or shown the sign-in page.
async function newTabSignedIn(context) {
  const tab = await open(context);
  await tab.goto(`${base}/#/account`);
  const signedIn = await Promise.race([
    heading(tab, "account.title").then(() => true),
    heading(tab, "signin.title").then(() => false),
  ]);
  await tab.close();
  return signedIn;
}

async function axe(page, name) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
  assert.deepEqual(violations, [], `accessibility of ${name}`);
}

function sessionRows(page) {
  return page.locator(".session-row");
}

let step = "start";
try {
  // 1. Signing in keeps the device signed in; the session's secret is out of script's reach.
  step = "sign in";
  const phone = await device();
  await signIn(phone.page);
  const cookies = await phone.context.cookies();
  const cookie = cookies.find((c) => c.name === "cubbyhold_session");
  assert.ok(cookie, "a session cookie");
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, "Strict");
  assert.equal(cookie.path, "/auth");
  assert.equal(await phone.page.evaluate(() => document.cookie.includes("cubbyhold_session")), false);
  assert.equal(await phone.page.evaluate(() => localStorage.length), 0, "nothing kept past the tab");
  const stored = await phone.page.evaluate(() => JSON.stringify({ ...sessionStorage }));
  assert.ok(!stored.includes(cookie.value), "the secret is not in the page's storage");

  // 2. A new tab (the camera opening a label's link) is signed in without a password.
  step = "new tab";
  assert.equal(await newTabSignedIn(phone.context), true);

  // 3. The token is replaced before it expires: no call is refused meanwhile.
  step = "refresh before expiry";
  await phone.page.goto(`${base}/#/account`);
  await heading(phone.page, "account.title");
  const before = answers.length;
  await phone.page.waitForTimeout((lifetime + 2) * 1000);
  await phone.page.goto(`${base}/#/places`);
  await heading(phone.page, "tree.title");
  const since = answers.slice(before);
  assert.ok(
    since.some((a) => a.pathname === "/auth/refresh" && a.status === 200),
    "refreshed while the page was open",
  );
  assert.deepEqual(
    since.filter((a) => a.status === 403),
    [],
    "no call was refused",
  );

  // 4. A refused token is replaced once and the call made again.
  step = "refused token";
  await phone.page.evaluate(() => sessionStorage.setItem("cubbyhold.token", "not.a.token"));
  await phone.page.reload();
  await heading(phone.page, "tree.title");

  // 5. A shared computer keeps no session: a new tab there asks for the password.
  step = "shared computer";
  const library = await device();
  await signIn(library.page, true);
  assert.equal((await library.context.cookies()).filter((c) => c.name === "cubbyhold_session").length, 0);
  assert.equal(await newTabSignedIn(library.context), false);

  // 6. The Account page lists the devices, this one marked; ending another signs it out.
  step = "sessions list";
  const laptop = await device();
  await signIn(laptop.page);
  await phone.page.goto(`${base}/#/account`);
  await phone.page.getByRole("heading", { name: T("sessions.title") }).waitFor();
  await sessionRows(phone.page).nth(1).waitFor();
  assert.equal(await sessionRows(phone.page).count(), 2, "two devices, the shared computer not among them");
  const mine = sessionRows(phone.page).filter({ hasText: T("sessions.current") });
  assert.equal(await mine.count(), 1);
  assert.match(await mine.innerText(), /Chrome, Linux/);
  await axe(phone.page, "account with sessions");
  await sessionRows(phone.page)
    .filter({ hasNotText: T("sessions.current") })
    .getByRole("button")
    .click();
  await phone.page.waitForFunction(() => document.querySelectorAll(".session-row").length === 1);
  assert.equal(await newTabSignedIn(laptop.context), false, "the ended device signs in again");
  assert.equal(await newTabSignedIn(phone.context), true, "this device stays");

  // 7. Signing out everywhere ends this device's session too.
  step = "sign out everywhere";
  await signIn(await open(laptop.context));
  await button(phone.page, T("sessions.everywhere")).click();
  await phone.page
    .getByRole("dialog")
    .getByRole("button", { name: T("sessions.everywhere") })
    .click();
  await heading(phone.page, "signin.title");
  assert.equal(await newTabSignedIn(phone.context), false);
  assert.equal(await newTabSignedIn(laptop.context), false);

  assert.deepEqual(problems, []);
  console.log(`${locale}: the session flows passed`);
} catch (e) {
  console.error(`${locale}: failed at step "${step}"`);
  console.error(problems.join("\n"));
  throw e;
} finally {
  await browser.close();
}
