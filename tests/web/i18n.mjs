// The web app's catalogues and formatter, compiled from their TypeScript sources with the
// app's own esbuild, so the tests speak the language the page speaks.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export async function loadI18n() {
  const require = createRequire(path.join(root, "webapp/package.json"));
  const esbuild = require("esbuild");
  const out = await esbuild.build({
    stdin: {
      contents: `export { en } from "./src/i18n/en"; export { ru } from "./src/i18n/ru"; export { Formatter } from "./src/i18n/format";`,
      resolveDir: path.join(root, "webapp"),
      loader: "ts",
    },
    bundle: true,
    format: "esm",
    platform: "neutral",
    write: false,
  });
  const code = Buffer.from(out.outputFiles[0].text).toString("base64");
  return import(`data:text/javascript;base64,${code}`);
}
