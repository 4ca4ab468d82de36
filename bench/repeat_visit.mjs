// The app's first and repeat visits in Chromium: bytes received over the network (headers and
// bodies as sent, by the tab and by the service worker) and time from navigation to the
// tree page drawn; median of RUNS (5) fresh browser profiles, each visited twice (the second in
// a new tab of the same profile: the browser's cache and the service worker warm). SLOW=1 runs
// both under a slowed phone (4x CPU, 60 ms latency, 1.5 MB/s).
//   node bench/repeat_visit.mjs BASE_URL USER PASSWORD
import { launch, login } from "./browser.mjs";

const [base, user, password] = process.argv.slice(2);
const runs = Number(process.env.RUNS ?? 5);
const slow = process.env.SLOW === "1";

const token = await login(base, user, password);

const browser = await launch();

async function visit(context) {
  const page = await context.newPage();
  if (slow) {
    const cdp = await context.newCDPSession(page);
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
  await page.goto(`${base}/#/places`);
  await page.waitForFunction(() => document.querySelector(".tree-row") && !document.querySelector(".loading"), null, {
    timeout: 60000,
    polling: "raf",
  });
  const ms = await page.evaluate(
    () =>
      new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())))),
  );
  // Let the service worker finish what it keeps before the next visit.
  await page.waitForTimeout(500);
  context.off("requestfinished", finished);
  await Promise.all(counted);
  await page.close();
  return { ms, bytes };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const first = [];
const repeat = [];
for (let i = 0; i < runs; i++) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, locale: "en-GB" });
  await context.addInitScript((t) => sessionStorage.setItem("cubbyhold.token", t), token);
  const a = await visit(context);
  const b = await visit(context);
  await context.close();
  first.push(a);
  repeat.push(b);
  console.log(
    `run ${i + 1}: first ${a.ms.toFixed(0)} ms ${(a.bytes / 1024).toFixed(1)} KiB; repeat ${b.ms.toFixed(0)} ms ${(b.bytes / 1024).toFixed(1)} KiB`,
  );
}
for (const [name, xs] of [
  ["first visit", first],
  ["repeat visit", repeat],
]) {
  console.log(
    `${name}${slow ? " (slowed phone)" : ""}: median ${median(xs.map((x) => x.ms)).toFixed(0)} ms, ${(median(xs.map((x) => x.bytes)) / 1024).toFixed(1)} KiB received`,
  );
}
await browser.close();
