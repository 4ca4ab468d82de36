// Bundles the app into web/public/app (git-ignored): app.js and app.css, minified, and the
// chunks that app.js imports when it needs them.
//   node build.mjs [--watch]
import * as esbuild from "esbuild";
import { fileURLToPath } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
const options = {
  entryPoints: { app: path.join(here, "src/main.tsx") },
  outdir: path.join(here, "../web/public/app"),
  bundle: true,
  minify: true,
  format: "esm",
  // Parts loaded on demand (the QR decoder) become chunks of their own beside app.js.
  splitting: true,
  target: ["chrome100", "firefox100", "safari15"],
  jsx: "automatic",
  jsxImportSource: "preact",
  legalComments: "none",
  logLevel: "warning",
};

if (process.argv.includes("--watch")) {
  const context = await esbuild.context(options);
  await context.watch();
  console.log("watching webapp/src");
} else {
  await esbuild.build(options);
}
