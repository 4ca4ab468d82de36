// Browser flows of reminders against a running service whose database holds two due things
// (REMINDER_OVERDUE is overdue, REMINDER_LATER due in three weeks):
//   BASE_URL=... APP_USER=... APP_PASSWORD=... APP_LOCALE=ru-RU WEBHOOK_URL=http://... \
//   SHOTS_DIR=build/debug/web-screenshots node reminders.mjs
// The home page's upcoming list with Done and Snooze, the thing page's note and repeat, and
// Account → Reminders: settings, the secret shown once, the calendar address made and revoked,
// and Send a test with each channel's outcome (the service's mail peer and WEBHOOK_URL answer).
import assert from "node:assert/strict";
import { T, base, failed, lang, locale, openPage, seen as seenOn, signIn } from "./browser.mjs";

const overdue = process.env.REMINDER_OVERDUE;
const later = process.env.REMINDER_LATER;
const webhook = process.env.WEBHOOK_URL;

const { browser, context, page, problems } = await openPage({ context: { timezoneId: "Europe/Berlin" } });
await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });

let step = "start";

// A page is drawn: accessibility in light and dark, and screenshots at a phone's and a laptop's size.
const seen = (name) => seenOn(page, `reminders-${name}`, { dark: true });

const button = (name) => page.getByRole("button", { name, exact: true }).first();
const upcoming = () => page.locator("section", { has: page.getByRole("heading", { name: T("home.due") }) });
const group = (key) => upcoming().locator(".reminder-group", { has: page.getByRole("heading", { name: T(key) }) });

try {
  step = "sign in";
  await page.goto(`${base}/#/`);
  await signIn(page);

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
  await failed(page, e, { step, problems, shot: "reminders-failure" });
} finally {
  await browser.close();
}
