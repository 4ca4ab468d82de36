// Browser flows of reminders against a running service whose database holds two due things
// (REMINDER_OVERDUE is overdue, REMINDER_LATER due in three weeks):
//   BASE_URL=... APP_USER=... APP_PASSWORD=... APP_LOCALE=ru-RU WEBHOOK_URL=http://... \
//   SHOTS_DIR=build/debug/web-screenshots node reminders.mjs
// The home page's upcoming list with Done and Snooze, the thing page's note and repeat, and
// Account → Reminders: settings, the secret shown once, the calendar address made and revoked,
// and Send a test with each channel's outcome (the service's mail peer and WEBHOOK_URL answer).
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { loadI18n, root } from "./i18n.mjs";

const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const base = process.env.BASE_URL.replace(/\/+$/, "");
const locale = process.env.APP_LOCALE ?? "en-GB";
const lang = locale.slice(0, 2);
const overdue = process.env.REMINDER_OVERDUE;
const later = process.env.REMINDER_LATER;
const webhook = process.env.WEBHOOK_URL;
const shotsDir = path.join(process.env.SHOTS_DIR ?? path.join(root, "build/web-screenshots"), lang);

const { en, ru, Formatter } = await loadI18n();
const F = new Formatter(lang, lang === "ru" ? ru : en);
const T = (key, params) => F.t(key, params);

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
});
const context = await browser.newContext({
  locale,
  timezoneId: "Europe/Berlin",
  viewport: { width: 390, height: 844 },
});
await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });
const page = await context.newPage();
page.setDefaultTimeout(30000);
const problems = [];
page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
page.on("console", (m) => {
  if (m.text().includes("Content Security Policy")) problems.push(`console: ${m.text()}`);
});

let step = "start";

async function seen(name) {
  await page.waitForTimeout(150);
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForTimeout(60);
    const bad = await page.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ["violations"] });
      return r.violations
        .filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(" ")).slice(0, 3) }));
    });
    assert.deepEqual(bad, [], `axe on ${name} (${scheme})`);
  }
  await page.emulateMedia({ colorScheme: "light" });
  mkdirSync(shotsDir, { recursive: true });
  for (const [w, h] of [
    [390, 844],
    [1366, 768],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(120);
    await page.screenshot({ path: path.join(shotsDir, `reminders-${name}-${w}x${h}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 390, height: 844 });
}

const button = (name) => page.getByRole("button", { name, exact: true }).first();
const upcoming = () => page.locator("section", { has: page.getByRole("heading", { name: T("home.due") }) });
const group = (key) => upcoming().locator(".reminder-group", { has: page.getByRole("heading", { name: T(key) }) });

try {
  step = "sign in";
  await page.goto(`${base}/#/`);
  await page.getByLabel(T("field.username"), { exact: true }).fill(process.env.APP_USER);
  await page.getByLabel(T("field.password"), { exact: true }).fill(process.env.APP_PASSWORD);
  await button(T("signin.submit")).click();

  // Overdue in red first, the later one under its own heading; each row with Done and Snooze.
  step = "upcoming";
  await group("reminders.overdue").getByText(overdue).waitFor();
  await group("reminders.later").getByText(later).waitFor();
  const colour = await group("reminders.overdue")
    .locator(".due-date")
    .evaluate((e) => getComputedStyle(e).color);
  assert.equal(colour, "rgb(180, 35, 24)");
  await seen("home");
  await button(T("reminders.snoozeThing", { title: overdue })).click();
  await group("reminders.week").getByText(overdue).waitFor();
  assert.equal(await group("reminders.overdue").count(), 0);
  await button(T("reminders.doneThing", { title: later })).click();
  await upcoming().getByText(later).waitFor({ state: "detached" });

  // The thing page: a note and a repeat, then Done moves the date a fortnight on.
  step = "thing";
  await upcoming()
    .getByRole("link", { name: new RegExp(overdue) })
    .click();
  await page.getByLabel(T("reminders.note"), { exact: true }).fill(lang === "ru" ? "для супа" : "for the soup");
  await page.getByLabel(T("reminders.repeats")).check();
  await page.getByLabel(T("reminders.every"), { exact: true }).fill("2");
  await page.getByLabel(T("reminders.unit"), { exact: true }).selectOption("week");
  await button(T("reminders.saveDetails")).click();
  await page.getByText(T("reminders.detailsSaved")).waitFor();
  await seen("thing");
  const before = await page.locator(".notice.due, .notice").first().innerText();
  await button(T("reminders.done")).click();
  await page.waitForFunction((old) => document.querySelector(".notice")?.textContent !== old, before);
  await page.reload();
  assert.equal(
    await page.getByLabel(T("reminders.note"), { exact: true }).inputValue(),
    lang === "ru" ? "для супа" : "for the soup",
  );
  assert.equal(await page.getByLabel(T("reminders.every"), { exact: true }).inputValue(), "2");

  // Account → Reminders.
  step = "settings";
  await page.goto(`${base}/#/account`);
  await page.getByRole("heading", { name: T("reminders.title") }).waitFor();
  assert.equal(await page.getByLabel(T("reminders.zone"), { exact: true }).inputValue(), "Europe/Berlin");
  await page.getByLabel(T("reminders.email"), { exact: true }).fill("anna@example.org");
  await page.getByLabel(T("reminders.hour"), { exact: true }).selectOption("8");
  await page.getByLabel(T("reminders.lead"), { exact: true }).fill("2");
  await page.getByLabel(T("reminders.webhooks"), { exact: true }).fill(webhook);
  await button(T("reminders.save")).click();
  await page.getByText(T("reminders.saved")).waitFor();
  // A webhook that may not be reached is refused with the service's reason.
  await page.getByLabel(T("reminders.webhooks"), { exact: true }).fill("ftp://example.org/");
  await button(T("reminders.save")).click();
  await page.getByRole("alert").getByText("webhooks:").waitFor();
  await page.getByLabel(T("reminders.webhooks"), { exact: true }).fill(webhook);
  await button(T("reminders.save")).click();
  await page.getByText(T("reminders.saved")).waitFor();

  step = "secret";
  await button(T("reminders.secretMake")).click();
  const secret = await page.locator("code.secret").innerText();
  assert.match(secret, /^[A-Za-z0-9_-]{43}$/);

  step = "calendar";
  await button(T("reminders.calendarMake")).click();
  const address = await page.getByLabel(T("reminders.calendarAddress"), { exact: true }).inputValue();
  assert.match(address, /\/calendar\/[A-Za-z0-9]{43}\.ics$/);
  const feed = await page.request.get(address);
  assert.equal(feed.status(), 200);
  assert.match(await feed.text(), /^BEGIN:VCALENDAR\r\n/);
  await button(T("reminders.copy")).click();
  await page.getByText(T("reminders.copied")).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);

  step = "test";
  await button(T("reminders.testSend")).click();
  const outcomes = page.locator(".outcomes li");
  await outcomes.nth(1).waitFor();
  assert.match(await outcomes.nth(0).innerText(), new RegExp(`^${T("reminders.mail")}: ${T("reminders.sent")} — 250 `));
  assert.equal(await outcomes.nth(1).innerText(), `${webhook}: ${T("reminders.sent")} — 200 OK`);
  await seen("account");

  step = "revoke";
  await button(T("reminders.revoke")).click();
  await page.getByText(T("reminders.revoked")).waitFor();
  assert.equal((await page.request.get(address)).status(), 404);

  assert.deepEqual(problems, []);
  console.log(`${locale}: the reminder flows passed`);
} catch (e) {
  mkdirSync(shotsDir, { recursive: true });
  await page.screenshot({ path: path.join(shotsDir, "reminders-failure.png"), fullPage: true }).catch(() => {});
  console.error(`${locale}: failed at step "${step}" (${page.url()})`);
  console.error(problems.join("\n"));
  throw e;
} finally {
  await browser.close();
}
