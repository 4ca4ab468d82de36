// The chosen language: remembered, else the first of navigator.languages that has a catalogue.
import { en } from "./en";
import type { Catalogue, Key } from "./en";
import { Formatter, kPseudo } from "./format";
import type { Params } from "./format";

export type { Key } from "./en";

export const languages: { code: string; name: Key }[] = [
  { code: "en", name: "lang.en" },
  { code: "ru", name: "lang.ru" },
];

const kStorageKey = "cubbyhold.lang";

// English is the app's own and comes with it; another language's texts arrive as a chunk of
// their own, so a reader downloads and parses only the catalogue they read.
let ru: Promise<Catalogue> | null = null;

function catalogueOf(lang: string): Promise<Catalogue> {
  if (lang !== "ru") return Promise.resolve(en);
  // Unreachable (offline before the worker kept it): English rather than no app at all.
  ru ??= import("./ru").then(
    (m) => m.ru,
    () => ((ru = null), en),
  );
  return ru;
}

function storedLanguage(): string | null {
  try {
    return localStorage.getItem(kStorageKey);
  } catch {
    return null;
  }
}

export function pickLanguage(stored: string | null, preferred: readonly string[]): string {
  if (stored && (stored === kPseudo || languages.some((l) => l.code === stored))) return stored;
  for (const tag of preferred) {
    const primary = tag.toLowerCase().split("-")[0];
    if (languages.some((l) => l.code === primary)) return primary;
  }
  return "en";
}

let current = new Formatter("en", en);
const listeners = new Set<() => void>();

// The browser's own tag for the chosen language (en-GB rather than en), where it has one.
function regional(lang: string): string | undefined {
  const tags = navigator.languages ?? [navigator.language];
  return tags.find((tag) => tag.toLowerCase().split("-")[0] === lang);
}

async function apply(lang: string) {
  const catalogue = await catalogueOf(lang);
  current = new Formatter(lang, catalogue, lang === kPseudo ? undefined : regional(lang));
  document.documentElement.lang = current.intlLocale;
  document.title = current.t("app.name");
}

export function initLanguage(): Promise<void> {
  return apply(pickLanguage(storedLanguage(), navigator.languages ?? [navigator.language]));
}

export async function setLanguage(lang: string) {
  try {
    localStorage.setItem(kStorageKey, lang);
  } catch {
    // Private windows may refuse storage; the choice then lasts for this page only.
  }
  await apply(lang);
  listeners.forEach((f) => f());
}

export function onLanguageChange(f: () => void): () => void {
  listeners.add(f);
  return () => listeners.delete(f);
}

export const lang = () => current.lang;
export const t = (key: Key, params?: Params) => current.t(key, params);
export const fmtNumber = (n: number) => current.number(n);
export const fmtDateTime = (d: Date) => current.dateTime(d);
export const fmtRelative = (value: number, unit: Intl.RelativeTimeFormatUnit) => current.relative(value, unit);
export const compareText = (a: string, b: string) => current.compare(a, b);
