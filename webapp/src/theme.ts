// The colour theme: the system's setting (the default), or light or dark whatever it says.
// The dark colours are written once, in the stylesheet's prefers-color-scheme blocks; a chosen
// theme turns those blocks on or off by their media text instead of repeating every colour.
export type Theme = "system" | "light" | "dark";

export const themes: Theme[] = ["system", "light", "dark"];

const kStorageKey = "cubbyhold.theme";
const kSystemDark = "(prefers-color-scheme: dark)";
// The page's colour for the browser's own parts (address bar, task switcher).
const kThemeColour = { light: "#0e6b63", dark: "#121416" };

let current: Theme = "system";
// Found once: a chosen theme rewrites their media text, by which they are found.
let blocks: CSSMediaRule[] | null = null;

function stored(): Theme {
  try {
    const value = localStorage.getItem(kStorageKey);
    return themes.find((t) => t === value) ?? "system";
  } catch {
    return "system";
  }
}

function darkBlocks(): CSSMediaRule[] {
  if (blocks) return blocks;
  blocks = [];
  for (const sheet of Array.from(document.styleSheets)) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of Array.from(rules)) {
      if (rule instanceof CSSMediaRule && rule.media.mediaText === kSystemDark) blocks.push(rule);
    }
  }
  return blocks;
}

function apply(theme: Theme) {
  const media = theme === "system" ? kSystemDark : theme === "dark" ? "all" : "not all";
  for (const block of darkBlocks()) block.media.mediaText = media;
  const root = document.documentElement;
  root.dataset.theme = theme;
  root.style.colorScheme = theme === "system" ? "" : theme;
  const dark = theme === "dark" || (theme === "system" && matchMedia(kSystemDark).matches);
  document.querySelector('meta[name="theme-color"]')?.setAttribute("content", kThemeColour[dark ? "dark" : "light"]);
}

export function theme(): Theme {
  return current;
}

export function setTheme(theme: Theme) {
  current = theme;
  try {
    if (theme === "system") localStorage.removeItem(kStorageKey);
    else localStorage.setItem(kStorageKey, theme);
  } catch {
    // Storage refused: the theme holds for this page.
  }
  apply(theme);
}

export function initTheme() {
  current = stored();
  apply(current);
}
