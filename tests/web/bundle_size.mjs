// The web app's first screen (its styles, app.js and the chunks app.js imports at once, gzip-
// compressed) stays within 48 KiB, and all of its files together within 100 KiB; the page
// names every chunk of the first screen for the browser to fetch beside app.js.
//   node bundle_size.mjs web/public/app
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";

const dir = process.argv[2];
const files = readdirSync(dir).filter((f) => /\.(js|css)$/.test(f));
// The build names them app-HASH.js and app-HASH.css.
const app = {};
for (const ext of ["js", "css"]) {
  app[ext] = files.find((f) => new RegExp(`^app-[A-Z0-9]{8}\\.${ext}$`).test(f));
  assert.ok(app[ext], `no hashed app.${ext} in ${dir}`);
}

// The static imports of a minified module (a dynamic import( ) is left for later).
const importsOf = (file) =>
  [...readFileSync(path.join(dir, file), "utf8").matchAll(/\bimport\s*(?:[\w${}\s,*]*?from\s*)?"\.\/([^"]+)"/g)].map(
    (m) => m[1],
  );
const first = new Set([app.css]);
const pending = [app.js];
while (pending.length > 0) {
  const f = pending.pop();
  if (first.has(f)) continue;
  assert.ok(files.includes(f), `${f}, imported by the first screen, is not in ${dir}`);
  first.add(f);
  pending.push(...importsOf(f));
}

const page = readFileSync(path.join(dir, "../index.html"), "utf8");
for (const f of first) {
  if (f === app.js || f === app.css) continue;
  assert.ok(page.includes(`<link rel="modulepreload" href="app/${f}">`), `index.html does not preload ${f}`);
}

const gzipped = (f) => gzipSync(readFileSync(path.join(dir, f)), { level: 9 }).length;
let firstTotal = 0;
let total = 0;
for (const f of files) {
  const size = gzipped(f);
  console.log(`${f}: ${(size / 1024).toFixed(1)} KiB gzip${first.has(f) ? " (first screen)" : ""}`);
  total += size;
  if (first.has(f)) firstTotal += size;
}
console.log(`first screen: ${(firstTotal / 1024).toFixed(1)} KiB gzip in ${first.size} files`);
console.log(`total: ${(total / 1024).toFixed(1)} KiB gzip`);
assert.ok(firstTotal <= 48 * 1024, `the first screen is ${firstTotal} bytes gzip, over 48 KiB`);
assert.ok(total <= 100 * 1024, `the app is ${total} bytes gzip, over 100 KiB`);
