// Browser flows of quantities and the household's own fields, against a running service:
//   BASE_URL=http://127.0.0.1:PORT APP_USER=NAME APP_PASSWORD=PASSWORD APP_LOCALE=ru-RU \
//   SHOTS_DIR=build/debug/web-screenshots node fields.mjs
// − and + on a place's rows and on the running-low list update the count in place; a quantity is
// set in the add dialog; fields are defined on the account page (presets, a choice, the order,
// a deletion that says how many values go), filled in on a thing and filtered on the search page.
// The user must exist; the database should be empty.
import assert from "node:assert/strict";
import path from "node:path";
import {
  F,
  T,
  base,
  call as callWith,
  failed,
  lang,
  locale,
  login,
  openPage,
  seen as seenOn,
  shotsDir,
  signIn,
} from "./browser.mjs";

const dir = path.join(shotsDir, "fields");

const data =
  lang === "ru"
    ? { house: "Кладовка", batteries: "Батарейки AA", washer: "Стиральная машина", bulbs: "Лампочки", energy: "Класс" }
    : { house: "Pantry", batteries: "AA batteries", washer: "Washing machine", bulbs: "Light bulbs", energy: "Class" };

// The household as the service holds it, set up and read back through the API itself.
const token = await login();
const call = (method, route, body) => callWith(token, method, route, body, { zone: null });
const pantry = await call("POST", "/places", { title: data.house });
const batteries = await call("POST", "/things", { place_id: pantry.id, title: data.batteries, description: "" });
const washer = await call("POST", "/things", { place_id: pantry.id, title: data.washer, description: "" });
await call("PUT", `/things/${batteries.id}/quantity`, { quantity: 3, minimum: 2 });

const { browser, page, problems } = await openPage({ context: { timezoneId: "Europe/Berlin" } });

// A page is drawn: accessibility in light and dark, and screenshots at a phone's and a laptop's size.
const seen = (name) => seenOn(page, name, { dir, dark: true });

const button = (name) => page.getByRole("button", { name, exact: true }).first();
const count = (title) => page.getByLabel(T("quantity.left", { title }), { exact: true }).first();

// Presses a − or + and gives how long the count took to show the answer after it arrived.
async function press(title, which, expected) {
  const answered = page.waitForResponse((r) => r.url().endsWith("/quantity/adjust"));
  await button(T(which === "+" ? "quantity.more" : "quantity.less", { title })).click();
  await answered;
  const at = Date.now();
  await page.waitForFunction(
    ([label, want]) => document.querySelector(`output[aria-label="${label}"]`)?.textContent === want,
    [T("quantity.left", { title }), F.number(expected)],
    { polling: "raf" },
  );
  return Date.now() - at;
}

let step = "sign in";
try {
  await page.goto(`${base}/#/signin`);
  await signIn(page);
  await page.getByRole("heading", { name: T("home.due") }).waitFor();

  // 1. − and + on the place's rows: the count changes in place, the list is not read again.
  step = "quantity on a list";
  await page.goto(`${base}/#/places/${pantry.id}`);
  await count(data.batteries).waitFor();
  assert.equal(await count(data.batteries).textContent(), F.number(3));
  let reads = 0;
  page.on("request", (r) => {
    if (r.url().includes(`/things/place/${pantry.id}`)) reads++;
  });
  const delays = [await press(data.batteries, "+", 4), await press(data.batteries, "-", 3)];
  delays.push(await press(data.batteries, "-", 2));
  assert.ok(Math.max(...delays) < 100, `the count showed the answer after ${delays.join(", ")} ms`);
  assert.equal(reads, 0, "the list was read again");
  assert.match((await count(data.batteries).getAttribute("class")) ?? "", /low/);
  assert.equal((await call("GET", `/things/${batteries.id}/quantity`)).quantity, 2);
  await seen("place-quantities");

  // 2. The quantity is set in the add dialog.
  step = "quantity in the add dialog";
  await button(T("thing.add")).click();
  await page.getByLabel(T("field.title"), { exact: true }).fill(data.bulbs);
  await page.getByLabel(T("quantity.count"), { exact: true }).fill("6");
  await seen("add-with-quantity");
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("common.add") })
    .click();
  await page.getByRole("heading", { name: data.bulbs, level: 1 }).waitFor();
  await count(data.bulbs).waitFor();
  assert.equal(await count(data.bulbs).textContent(), F.number(6));
  await page.getByLabel(T("quantity.minimum"), { exact: true }).fill("6");
  const saved = page.waitForResponse((r) => r.url().endsWith("/quantity") && r.request().method() === "PUT");
  await page
    .locator(".quantity-form")
    .getByRole("button", { name: T("common.save") })
    .click();
  await saved;
  await page.getByText(T("quantity.low"), { exact: true }).first().waitFor();

  // 3. The home page lists what is running low.
  step = "running low";
  await page.goto(`${base}/#/`);
  const low = page.locator('section[aria-labelledby="low-title"]');
  await low.getByText(data.batteries, { exact: true }).waitFor();
  await low.getByText(data.bulbs, { exact: true }).waitFor();
  await seen("home-running-low");
  await press(data.batteries, "+", 3);

  // 4. Fields on the account page: presets, one of our own, the order.
  step = "fields";
  await page.goto(`${base}/#/account`);
  await page.getByRole("heading", { name: T("fields.manage") }).waitFor();
  for (const preset of ["fields.preset.warranty_until", "fields.preset.serial_number", "fields.preset.manual_link"]) {
    await button(`+ ${T(preset)}`).click();
    await page.locator(".field-row .row-title").getByText(T(preset), { exact: true }).waitFor();
  }
  await page.getByLabel(T("fields.name"), { exact: true }).fill(data.energy);
  await page.getByLabel(T("fields.typeLabel"), { exact: true }).selectOption("choice");
  await page.getByLabel(T("fields.options"), { exact: true }).fill("A, B, C");
  await button(T("fields.add")).click();
  await page.locator(".field-row .row-title").getByText(data.energy, { exact: true }).waitFor();
  await button(T("fields.up", { name: data.energy })).click();
  await page.waitForFunction(
    (name) => document.querySelectorAll(".field-row .row-title")[2]?.textContent === name,
    data.energy,
  );
  const defined = (await call("GET", "/fields")).fields;
  assert.deepEqual(
    defined.map((f) => f.name),
    [T("fields.preset.warranty_until"), T("fields.preset.serial_number"), data.energy, T("fields.preset.manual_link")],
  );
  await seen("account-fields");

  // 5. The values on a thing: the warranty date sets its reminder; the manual opens from its link.
  step = "values on a thing";
  await page.goto(`${base}/#/things/${washer.id}`);
  await page.getByLabel(T("fields.preset.serial_number"), { exact: true }).fill("ZWF-81463");
  await page.getByLabel(T("fields.preset.warranty_until"), { exact: true }).fill("2031-06-30");
  await page.getByLabel(data.energy, { exact: true }).selectOption("B");
  await page.getByLabel(T("fields.preset.manual_link"), { exact: true }).fill("https://example.org/manual.pdf");
  const stored = page.waitForResponse(
    (r) => r.url().endsWith(`/things/${washer.id}/fields`) && r.request().method() === "PUT",
  );
  await page
    .locator(".field-values")
    .getByRole("button", { name: T("common.save") })
    .click();
  await stored;
  const link = page.getByRole("link", { name: T("fields.open", { name: T("fields.preset.manual_link") }) });
  await link.waitFor();
  assert.equal(await link.getAttribute("href"), "https://example.org/manual.pdf");
  const values = (await call("GET", `/things/${washer.id}/fields`)).values;
  const id = (name) => String(defined.find((f) => f.name === name).id);
  assert.equal(values[id(T("fields.preset.serial_number"))], "ZWF-81463");
  assert.equal(values[id(data.energy)], "B");
  // The reminder card shows the date without a reload.
  await page.locator('section[aria-labelledby="reminder-title"] .notice').waitFor();
  const reminder = await call("GET", `/things/${washer.id}/reminder`);
  assert.equal(reminder.date, "2031-06-30T07:00:00Z");
  await seen("thing-fields");

  // The search page filters things by a choice's option.
  step = "filter by a field";
  await page.goto(`${base}/#/search`);
  await page.getByLabel(T("fields.filterField"), { exact: true }).selectOption({ label: data.energy });
  await page.getByLabel(T("fields.equals"), { exact: true }).selectOption("B");
  await button(T("fields.show")).click();
  const filtered = page.locator('section[aria-labelledby="filter-title"] .row-title');
  await filtered.getByText(data.washer, { exact: true }).waitFor();
  assert.equal(await filtered.count(), 1);
  await seen("search-filter");
  await page.goto(`${base}/#/things/${washer.id}`);

  // A value the service refuses says why, and nothing is stored.
  step = "a refused value";
  await page.getByLabel(T("fields.preset.manual_link"), { exact: true }).fill("ftp://example.org/manual.pdf");
  await page.getByLabel(T("fields.preset.serial_number"), { exact: true }).fill("changed");
  await page
    .locator(".field-values")
    .getByRole("button", { name: T("common.save") })
    .click();
  await page.locator(".card .error").getByText("http", { exact: false }).first().waitFor();
  assert.equal(
    (await call("GET", `/things/${washer.id}/fields`)).values[id(T("fields.preset.serial_number"))],
    "ZWF-81463",
  );

  // 6. A place takes the fields for places and both: none of these, so it says where to define them.
  step = "values on a place";
  await page.goto(`${base}/#/places/${pantry.id}`);
  await page.getByText(T("fields.noneDefined"), { exact: false }).first().waitFor();

  // 7. Deleting a field says first how many values go with it.
  step = "delete a field";
  await page.goto(`${base}/#/account`);
  await button(T("fields.deleteOne", { name: T("fields.preset.serial_number") })).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText(T("fields.deleteText", { count: 1 }), { exact: true }).waitFor();
  await seen("delete-field");
  await dialog.getByRole("button", { name: T("common.delete") }).click();
  await page.locator(".field-row .row-title").getByText(T("fields.preset.serial_number"), { exact: true }).waitFor({
    state: "detached",
  });
  assert.equal(
    (await call("GET", `/things/${washer.id}/fields`)).values[id(T("fields.preset.serial_number"))],
    undefined,
  );

  assert.deepEqual(problems, []);
  console.log(`${locale}: the fields flows passed; the count showed each answer within ${Math.max(...delays)} ms`);
} catch (e) {
  await failed(page, e, { step, problems, dir });
} finally {
  await browser.close();
}
