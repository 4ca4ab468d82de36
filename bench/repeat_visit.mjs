// The app's first and repeat visits in Chromium: bytes received over the network (headers and
// bodies as sent, by the tab and by the service worker), time from navigation to the page
// drawn, and the main thread's work until then; median of RUNS (5) fresh browser profiles, each
// visited twice (the second in a new tab of the same profile: the browser's cache and the
// service worker warm). Pages: the tree, and the place PLACE_ID when given (bench/repeat_visit.sh
// gives the place of the rig's mid subtree). SLOW=1 runs them under a slowed phone (4x CPU,
// 60 ms latency, 1.5 MB/s).
//   node bench/repeat_visit.mjs BASE_URL USER PASSWORD [PLACE_ID]
//
// Main thread: the renderer's TaskDuration (Chromium's Performance.getMetrics: every task of the
// page's main thread, script, style, layout and paint, idle time left out) from navigation to the
// frame that shows the content, and the longest task the page's PerformanceObserver saw
// (longtask: 50 ms or more).
import { launch, login, phoneContext } from "./browser.mjs";

const [base, user, password, placeId] = process.argv.slice(2);
const runs = Number(process.env.RUNS ?? 5);
const slow = process.env.SLOW === "1";

const token = await login(base, user, password);

const browser = await launch();

const pages = [
  {
    name: "tree page #/places",
    hash: "#/places",
    drawn: () => document.querySelector(".tree-row") && !document.querySelector(".loading"),
  },
];
if (placeId) {
  pages.push({
    name: `place page #/places/${placeId}`,
    hash: `#/places/${placeId}`,
    // The first screenful: the path to the place, its places inside, the list of its things laid
    // out (its rows are drawn as it scrolls into view: on a phone it starts below the screen) with
    // their count, and nothing left loading.
    drawn: () =>
      document.querySelector("main .crumbs a") &&
      document.querySelector(".rows.virtual") &&
      document.querySelector("#things-title .count") &&
      !document.querySelector(".loading"),
  });
}

async function visit(context, target) {
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  if (slow) {
    await cdp.send("Network.emulateNetworkConditions", {
      offline: false,
      latency: 60,
      downloadThroughput: 1.5 * 1024 * 1024,
      uploadThroughput: 1.5 * 1024 * 1024,
    });
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
  }
  // Every request of the tab and of the service worker that reached the network: what the
  // worker answered from its store, and the browser from its cache, carry no body here.
  let bytes = 0;
  const counted = [];
  const finished = (request) =>
    counted.push(
      (async () => {
        const response = await request.response();
        if (!response || response.fromServiceWorker()) return;
        const sizes = await request.sizes();
        bytes += sizes.responseBodySize + sizes.responseHeadersSize;
      })().catch(() => {}), // a worker stopped meanwhile: its last request is not known
    );
  context.on("requestfinished", finished);
  const taskTime = async () =>
    (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value * 1000;
  const before = await taskTime();
  await page.goto(`${base}/${target.hash}`);
  await page.waitForFunction(target.drawn, null, { timeout: 60000, polling: "raf" });
  const { ms, longest } = await page.evaluate(
    () =>
      new Promise((resolve) =>
        requestAnimationFrame(() =>
          requestAnimationFrame(() => resolve({ ms: performance.now(), longest: window.__longest })),
        ),
      ),
  );
  const work = (await taskTime()) - before;
  // Let the service worker finish what it keeps before the next visit.
  await page.waitForTimeout(500);
  context.off("requestfinished", finished);
  // A request of a worker stopped meanwhile may never tell its size: it is left out after 5 s.
  await Promise.all(counted.map((c) => Promise.race([c, new Promise((resolve) => setTimeout(resolve, 5000))])));
  await page.close();
  return { ms, bytes, work, longest };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kib = (b) => `${(b / 1024).toFixed(1)} KiB`;
const line = (v) =>
  `${v.ms.toFixed(0)} ms ${kib(v.bytes)} main thread ${v.work.toFixed(0)} ms (longest task ${v.longest.toFixed(0)} ms)`;
for (const target of pages) {
  const first = [];
  const repeat = [];
  for (let i = 0; i < runs; i++) {
    const context = await phoneContext(browser, token);
    const a = await visit(context, target);
    const b = await visit(context, target);
    await context.close();
    first.push(a);
    repeat.push(b);
    console.log(`${target.name} run ${i + 1}: first ${line(a)}; repeat ${line(b)}`);
  }
  for (const [name, xs] of [
    ["first visit", first],
    ["repeat visit", repeat],
  ]) {
    console.log(
      `${target.name} ${name}${slow ? " (slowed phone)" : ""}: median ${median(xs.map((x) => x.ms)).toFixed(0)} ms, ${kib(median(xs.map((x) => x.bytes)))} received, main thread ${median(xs.map((x) => x.work)).toFixed(0)} ms, longest task ${Math.max(...xs.map((x) => x.longest)).toFixed(0)} ms`,
    );
  }
}
await browser.close();
