// What the browser benchmarks share: the modules tests/web installs (playwright-core, pngjs),
// Debian's Chromium (or the one CHROMIUM names), and a token of the bench user.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const require = createRequire(path.join(here, "../tests/web/package.json"));
const { chromium } = require("playwright-core");

// A bearer token from the login route.
export async function login(base, user, password) {
  const answer = await fetch(`${base}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username: user, password }),
  });
  if (!answer.ok) throw new Error(`login answered ${answer.status}`);
  return (await answer.json()).token;
}

export function launch() {
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", headless: true });
}

// A phone-sized context signed in with token, whose pages note their longest main-thread task
// (50 ms or more) in window.__longest.
export async function phoneContext(browser, token) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, locale: "en-GB" });
  await context.addInitScript((t) => {
    sessionStorage.setItem("cubbyhold.token", t);
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
    }).observe({ type: "longtask", buffered: true });
  }, token);
  return context;
}
