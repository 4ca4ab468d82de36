// Times the web app in Chromium: from navigation to the place page of a place with about a
// thousand things fully drawn, and to the tree page; median of RUNS (5) fresh tabs each.
//   node bench/web_app.mjs BASE_URL USER PASSWORD PLACE_ID
// Prints each run and the medians, and the longest main-thread task seen while loading.
import { launch, login, phoneContext } from "./browser.mjs";

const [base, user, password, placeId] = process.argv.slice(2);
const runs = Number(process.env.RUNS ?? 5);

const token = await login(base, user, password);

const browser = await launch();

async function time(hash, drawn) {
  const context = await phoneContext(browser, token);
  const page = await context.newPage();
  await page.goto(`${base}/${hash}`);
  await page.waitForFunction(drawn, null, { timeout: 60000, polling: "raf" });
  // The frame after the content is in the document is the one that shows it.
  const result = await page.evaluate(
    () =>
      new Promise((resolve) =>
        requestAnimationFrame(() =>
          requestAnimationFrame(() => resolve({ ms: performance.now(), longest: window.__longest })),
        ),
      ),
  );
  await context.close();
  return result;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const cases = [
  {
    name: `place page #/places/${placeId}`,
    hash: `#/places/${placeId}`,
    // The list is drawn and its count shown, and the place's photographs section has loaded.
    drawn: () =>
      document.querySelector(".rows.virtual a.row") &&
      document.querySelector("#things-title .count") &&
      !document.querySelector(".loading"),
  },
  {
    name: "tree page #/places",
    hash: "#/places",
    drawn: () => document.querySelector(".tree-row") && !document.querySelector(".loading"),
  },
];
for (const c of cases) {
  const times = [];
  let longest = 0;
  for (let i = 0; i < runs; i++) {
    const r = await time(c.hash, c.drawn);
    times.push(r.ms);
    longest = Math.max(longest, r.longest);
  }
  console.log(
    `${c.name}: median ${median(times).toFixed(0)} ms (runs ${times.map((t) => t.toFixed(0)).join(", ")}); longest task ${longest.toFixed(0)} ms`,
  );
}
await browser.close();
