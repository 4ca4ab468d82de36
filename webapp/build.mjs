// Builds the app into the public directory (all git-ignored): web/public/app holds the bundle,
// the chunks it imports when it needs them, and the styles, under content-hashed names, so a
// browser may keep them for good; web/public/index.html and web/public/sw.js are written from
// webapp/ with those names; every text file gets a gzip copy beside it (NAME.gz) for the server
// to send to clients that accept it.
//   node build.mjs [--watch]
import * as esbuild from "esbuild";
import { fileURLToPath } from "node:url";
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));
const publicDir = path.join(here, "../web/public");
const appDir = path.join(publicDir, "app");
// Public files of fixed names, committed under web/public, that the service worker keeps too.
const kFixedFiles = [
  "manifest.webmanifest",
  "favicon.svg",
  "icons/icon-192.png",
  "icons/icon-512.png",
  "icons/maskable-512.png",
];
const kCompressed = /\.(js|css|html|svg|webmanifest)$/;

function gzipBeside(file) {
  writeFileSync(`${file}.gz`, gzipSync(readFileSync(file), { level: 9 }));
}

// index.html and the service worker name the hashed files of this build; the worker's list
// changes with every change of the app, which makes the browser install it anew.
function writePages(metafile) {
  const relative = (o) => path.relative(publicDir, path.resolve(o));
  const hashed = (ext) => {
    const name = Object.keys(metafile.outputs).find((o) => relative(o).startsWith("app/app-") && o.endsWith(ext));
    if (!name) throw new Error(`the build made no app-*${ext}`);
    return name;
  };
  const appCss = metafile.outputs[hashed(".css")];
  const appJs = metafile.outputs[hashed(".js")];
  // esbuild writes beside a lazily loaded part the styles it reaches, which nothing would load:
  // they must be the app's own styles already (imported from the first screen too), and go.
  for (const [o, output] of Object.entries(metafile.outputs)) {
    if (!o.endsWith(".css") || output === appCss) continue;
    const alone = Object.keys(output.inputs).filter((i) => !(i in appCss.inputs));
    if (alone.length > 0)
      throw new Error(`${alone.join(", ")}: styles of a lazily loaded part only; import them from main.tsx`);
    rmSync(path.resolve(o));
    delete metafile.outputs[o];
  }
  // The chunks the app imports at once are fetched beside it rather than after it has arrived.
  const preloads = appJs.imports
    .filter((i) => i.kind === "import-statement")
    .map((i) => `<link rel="modulepreload" href="${relative(i.path)}">`);
  const outputs = Object.keys(metafile.outputs).map(relative);
  const page = readFileSync(path.join(here, "index.html"), "utf8")
    .replace("{{app.css}}", relative(hashed(".css")))
    .replace("{{app.js}}", relative(hashed(".js")))
    .replace("{{preloads}}", preloads.join("\n"));
  writeFileSync(path.join(publicDir, "index.html"), page);
  const precache = ["./", ...outputs.filter((o) => !o.endsWith(".map")), ...kFixedFiles];
  const worker = `const kPrecache = ${JSON.stringify(precache)};\n${readFileSync(path.join(here, "sw.js"), "utf8")}`;
  writeFileSync(path.join(publicDir, "sw.js"), worker);
  for (const o of outputs) gzipBeside(path.join(publicDir, o));
  for (const f of ["index.html", "sw.js", ...kFixedFiles.filter((f) => kCompressed.test(f))]) {
    gzipBeside(path.join(publicDir, f));
  }
}

const pages = {
  name: "pages",
  setup(build) {
    // Files of earlier builds would otherwise pile up under names nothing refers to.
    build.onStart(() => {
      mkdirSync(appDir, { recursive: true });
      for (const f of readdirSync(appDir, { withFileTypes: true })) {
        if (f.isFile()) rmSync(path.join(appDir, f.name));
      }
    });
    build.onEnd((result) => {
      if (result.errors.length === 0 && result.metafile) writePages(result.metafile);
    });
  },
};

const options = {
  entryPoints: { app: path.join(here, "src/main.tsx") },
  outdir: appDir,
  entryNames: "[name]-[hash]",
  assetNames: "[name]-[hash]",
  bundle: true,
  minify: true,
  format: "esm",
  // Parts loaded on demand (the QR decoder) become chunks of their own beside app.js.
  splitting: true,
  target: ["chrome100", "firefox100", "safari15"],
  jsx: "automatic",
  jsxImportSource: "preact",
  legalComments: "none",
  // Module scripts are always read as UTF-8; escaping the Russian texts would triple them.
  charset: "utf8",
  logLevel: "warning",
  metafile: true,
  plugins: [pages],
};

if (process.argv.includes("--watch")) {
  const context = await esbuild.context(options);
  await context.watch();
  console.log("watching webapp/src");
} else {
  await esbuild.build(options);
}
