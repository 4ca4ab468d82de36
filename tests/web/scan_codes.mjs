// What the in-app scanner makes of the texts a camera may read: the app's own labels under any
// address, plain numbers, and everything else refused. webapp/src/scan.ts is compiled with the
// app's own esbuild, as the page gets it.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { root } from "./i18n.mjs";

const esbuild = createRequire(path.join(root, "webapp/package.json"))("esbuild");
const out = await esbuild.build({
  entryPoints: [path.join(root, "webapp/src/scan.ts")],
  bundle: true,
  format: "esm",
  platform: "neutral",
  write: false,
});
const { readCode } = await import(
  `data:text/javascript;base64,${Buffer.from(out.outputFiles[0].text).toString("base64")}`
);

const cases = [
  ["http://127.0.0.1:8080/#/things/12", { kind: "thing", id: 12 }],
  ["https://home.example.org/inventory/#/places/7", { kind: "place", id: 7 }],
  ["https://home.example.org/#/places/7?x=1", { kind: "place", id: 7 }],
  ["http://192.168.1.5:8080/#/things/40/", { kind: "thing", id: 40 }],
  ["  42\n", { kind: "number", id: 42 }],
  ["42", { kind: "number", id: 42 }],
  ["0", null],
  ["-3", null],
  ["1234567890123456", null],
  ["#/things/0", null],
  ["#/things/12abc", null],
  ["https://example.org/things/12", null],
  ["#/tags/3", null],
  ["WIFI:S:home;T:WPA;P:secret;;", null],
  ["", null],
];
for (const [text, want] of cases) assert.deepEqual(readCode(text), want, JSON.stringify(text));
console.log(`scan codes: ${cases.length} cases`);
