// The web app's JavaScript and CSS together, gzip-compressed, stay within 80 KiB.
//   node bundle_size.mjs web/public/app
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";

const dir = process.argv[2];
const files = readdirSync(dir).filter((f) => /\.(js|css)$/.test(f));
// The build names them app-HASH.js and app-HASH.css.
for (const ext of ["js", "css"]) {
  assert.ok(
    files.some((f) => new RegExp(`^app-[A-Z0-9]{8}\\.${ext}$`).test(f)),
    `no hashed app.${ext} in ${dir}`,
  );
}
let total = 0;
for (const f of files) {
  const size = gzipSync(readFileSync(path.join(dir, f)), { level: 9 }).length;
  console.log(`${f}: ${(size / 1024).toFixed(1)} KiB gzip`);
  total += size;
}
console.log(`total: ${(total / 1024).toFixed(1)} KiB gzip`);
assert.ok(total <= 80 * 1024, `the bundle is ${total} bytes gzip, over 80 KiB`);
