// Undo and history in Chromium: a box deleted with its things comes back whole from the bar's
// Undo, with the same ids; a thing moved elsewhere goes back; the thing's history card names who
// moved it, from where and to where.
import assert from "node:assert/strict";
import { T, axe, base, call, failed, lang, locale, login, openSignedIn, seen } from "./browser.mjs";

const names =
  lang === "ru"
    ? { garage: "Гараж", shelf: "Полка", attic: "Чердак", box: "Синяя коробка", drill: "Дрель" }
    : { garage: "Garage", shelf: "Shelf", attic: "Attic", box: "Blue box", drill: "Drill" };
const kBoxThings = ["Hammer", "Pliers", "Tape", "Level", "Saw"];

const token = await login();
const me = (await call(token, "GET", "/auth/check")).username;
const garage = await call(token, "POST", "/places", { title: names.garage, parent_id: null });
const shelf = await call(token, "POST", "/places", { title: names.shelf, parent_id: garage.id });
const attic = await call(token, "POST", "/places", { title: names.attic, parent_id: null });
const box = await call(token, "POST", "/places", { title: names.box, parent_id: garage.id });
const inBox = [];
for (const title of kBoxThings)
  inBox.push(await call(token, "POST", "/things", { place_id: box.id, title, description: "" }));
const tag = await call(token, "POST", "/tags", { title: "tools", style: "green" });
await call(token, "POST", `/tags/${tag.id}/thing/${inBox[0].id}`);
const drill = await call(token, "POST", "/things", { place_id: shelf.id, title: names.drill, description: "" });

const thingIds = async (placeId) =>
  (await call(token, "GET", `/things/place/${placeId}`)).things.map((th) => th.id).sort((a, b) => a - b);

const { browser, page, problems } = await openSignedIn(token);
const bar = page.getByRole("status").filter({ has: page.locator(".undo-inner") });
let step = "start";
try {
  // The box with everything in it, then Undo on the bar at the foot of the parent's page.
  step = "delete box";
  await page.goto(`${base}/#/places/${box.id}`);
  await page.getByRole("heading", { level: 1, name: names.box }).waitFor();
  await page.getByRole("button", { name: T("place.delete"), exact: true }).click();
  await page.getByRole("button", { name: T("deletePlace.everything"), exact: true }).click();
  await page.getByRole("button", { name: T("deletePlace.toParent", { title: names.garage }), exact: true }).click();
  await page.getByRole("heading", { level: 1, name: names.garage }).waitFor();
  const deleted = T("undo.deletedWith", { title: names.box, contents: T("undo.withThings", { count: 5 }) });
  await bar.getByText(deleted, { exact: true }).waitFor();
  // The garage's things include those below it: only the drill on the shelf is left.
  assert.deepEqual(await thingIds(garage.id), [drill.id]);
  await seen(page, "undo-bar");
  const undo = bar.getByRole("button", { name: T("undo.action"), exact: true });
  const size = await undo.boundingBox();
  assert.ok(size.height >= 44 && size.width >= 44, JSON.stringify(size));

  step = "undo delete";
  // From the keyboard: the button is reached and pressed like any other.
  await undo.focus();
  await page.keyboard.press("Enter");
  await bar.getByText(T("undo.restored", { what: names.box }), { exact: true }).waitFor();
  await page
    .getByRole("link", { name: new RegExp(names.box) })
    .first()
    .waitFor();
  const places = (await call(token, "GET", "/places")).places;
  assert.equal(places.find((p) => p.id === box.id)?.parent_id, garage.id);
  assert.deepEqual(
    await thingIds(box.id),
    inBox.map((th) => th.id),
  );
  const tags = (await call(token, "GET", `/tags/thing/${inBox[0].id}`)).tags;
  assert.deepEqual(
    tags.map((g) => g.id),
    [tag.id],
  );
  await axe(page, "undo bar, restored");

  // A move on the thing's page, undone from the bar; the history card tells both.
  step = "move drill";
  await page.goto(`${base}/#/things/${drill.id}`);
  await page.getByRole("heading", { level: 1, name: names.drill }).waitFor();
  await page.getByRole("button", { name: T("thing.move"), exact: true }).click();
  await page.getByRole("dialog").getByRole("button", { name: names.attic, exact: true }).click();
  await bar.getByText(T("undo.moved", { title: names.drill, place: names.attic }), { exact: true }).waitFor();
  const card = page.getByRole("region", { name: T("history.title"), exact: true });
  const moved = T("history.moved", { user: me, from: `${names.garage} › ${names.shelf}`, to: names.attic });
  await card.getByText(moved).waitFor();
  const first = card.locator("li").first();
  assert.ok((await first.textContent()).startsWith(moved), await first.textContent());
  assert.ok(await first.locator("time[title]").count(), "the exact time is on the entry");
  await card.scrollIntoViewIfNeeded();
  await seen(page, "history-card");

  step = "undo move";
  await bar.getByRole("button", { name: T("undo.action"), exact: true }).click();
  await bar.getByText(T("undo.movedBack", { what: names.drill }), { exact: true }).waitFor();
  assert.equal((await call(token, "GET", `/things/${drill.id}`)).place_id, shelf.id);
  const back = T("history.moved", { user: me, from: names.attic, to: `${names.garage} › ${names.shelf}` });
  await card.locator("li").first().getByText(back).waitFor();
  assert.equal(await card.locator("li").count(), 3);
  await axe(page, "history card");

  // A thing deleted from its own page: the bar follows to the box's page and brings it back there.
  step = "delete thing";
  const pliers = inBox[1];
  await page.goto(`${base}/#/things/${pliers.id}`);
  await page.getByRole("heading", { level: 1, name: pliers.title }).waitFor();
  await page.getByRole("button", { name: T("thing.delete"), exact: true }).click();
  await page
    .getByRole("dialog")
    .getByRole("button", { name: T("common.delete"), exact: true })
    .click();
  await page.getByRole("heading", { level: 1, name: names.box }).waitFor();
  await bar.getByText(T("undo.deletedThing", { title: pliers.title }), { exact: true }).waitFor();
  assert.equal(await page.getByRole("link", { name: new RegExp(`^${pliers.title}`) }).count(), 0);
  await bar.getByRole("button", { name: T("undo.action"), exact: true }).click();
  await bar.getByText(T("undo.restored", { what: pliers.title }), { exact: true }).waitFor();
  await page.getByRole("link", { name: new RegExp(`^${pliers.title}`) }).waitFor();
  assert.equal((await call(token, "GET", `/things/${pliers.id}`)).place_id, box.id);

  // A place deleted keeping what it held: the undo brings the place back and its contents into it.
  step = "delete keeping";
  const crate = await call(token, "POST", "/places", { title: "Crate", parent_id: attic.id });
  const lid = await call(token, "POST", "/places", { title: "Lid", parent_id: crate.id });
  const rope = await call(token, "POST", "/things", { place_id: crate.id, title: "Rope", description: "" });
  // Read afresh: the app's index of places does not know those just added through the API.
  await page.goto(`${base}/#/places/${crate.id}`);
  await page.reload();
  await page.getByRole("heading", { level: 1, name: "Crate" }).waitFor();
  await page.getByRole("button", { name: T("place.delete"), exact: true }).click();
  await page.getByRole("button", { name: T("deletePlace.keep", { parent: names.attic }), exact: true }).click();
  await page.getByRole("button", { name: T("deletePlace.toParent", { title: names.attic }), exact: true }).click();
  await bar.getByText(T("undo.deletedKept", { title: "Crate", parent: names.attic }), { exact: true }).waitFor();
  assert.equal((await call(token, "GET", `/things/${rope.id}`)).place_id, attic.id);
  await bar.getByRole("button", { name: T("undo.action"), exact: true }).click();
  await bar.getByText(T("undo.restored", { what: "Crate" }), { exact: true }).waitFor();
  assert.equal((await call(token, "GET", `/things/${rope.id}`)).place_id, crate.id);
  const after = (await call(token, "GET", "/places")).places;
  assert.equal(after.find((p) => p.id === crate.id)?.parent_id, attic.id);
  assert.equal(after.find((p) => p.id === lid.id)?.parent_id, crate.id);

  // "More" reads the next page of entries.
  step = "more";
  for (let i = 0; i < 24; i++)
    await call(token, "PUT", `/things/${drill.id}`, {
      place_id: i % 2 ? shelf.id : attic.id,
      title: names.drill,
      description: "",
    });
  await page.goto(`${base}/#/things/${drill.id}`);
  await card.locator("li").nth(19).waitFor();
  assert.equal(await card.locator("li").count(), 20);
  await card.getByRole("button", { name: T("history.more"), exact: true }).click();
  await card.locator("li").nth(26).waitFor();
  assert.equal(await card.locator("li").count(), 27);
  assert.equal(await card.getByRole("button", { name: T("history.more"), exact: true }).count(), 0);
  const created = T("history.createdIn", { user: me, place: `${names.garage} › ${names.shelf}` });
  await card.locator("li").last().getByText(created).waitFor();

  assert.deepEqual(problems, []);
  console.log(`${locale}: the undo and history flows passed`);
} catch (e) {
  await failed(page, e, { step, problems, shot: "history-failure" });
} finally {
  await browser.close();
}
