// The lint of the web app's TypeScript, with the type checker's knowledge (floating promises,
// unsafe any, conditions that cannot fail). Layout is Prettier's, not the lint's.
//   npx eslint --max-warnings 0
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import { fileURLToPath } from "node:url";
import tseslint from "typescript-eslint";

const pagesAreLeaves = (group) => [
  "error",
  { patterns: [{ group, message: "pages are leaves: what two pages share lives in ui/ or beside api.ts" }] },
];

export default defineConfig(
  {
    files: ["src/**/*.{ts,tsx}"],
    extends: [js.configs.recommended, tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      parserOptions: {
        projectService: true,
        tsconfigRootDir: fileURLToPath(new URL(".", import.meta.url)),
      },
    },
    rules: {
      // An event handler may be async: what it awaits runs through useAction, which keeps the
      // failure as a sentence on the page, so no promise it returns is left to reject unseen.
      "@typescript-eslint/no-misused-promises": ["error", { checksVoidReturn: { attributes: false } }],
      // Only the entry point (main.tsx) chooses among the pages; rest.ts gathers the later ones.
      "no-restricted-imports": pagesAreLeaves(["**/pages/*"]),
    },
  },
  { files: ["src/pages/*"], rules: { "no-restricted-imports": pagesAreLeaves(["./*"]) } },
  { files: ["src/main.tsx", "src/rest.ts"], rules: { "no-restricted-imports": "off" } },
);
