// Checks the message catalogues of the web app: both languages hold the same keys, each plural
// entry has exactly the forms its language's Intl.PluralRules asks for, placeholders agree,
// the Russian texts hold no Latin word, and the plural forms read right for a table of counts.
import assert from "node:assert/strict";
import { loadI18n } from "./i18n.mjs";

const { en, ru, Formatter } = await loadI18n();
const catalogues = { en, ru };
const failures = [];
const check = (ok, text) => ok || failures.push(text);

const keys = (c) => Object.keys(c).sort();
for (const k of keys(en)) check(k in ru, `ru lacks ${k}`);
for (const k of keys(ru)) check(k in en, `en lacks ${k}`);

const placeholders = (m) =>
  [
    ...new Set(
      (typeof m === "string" ? [m] : Object.values(m)).flatMap((s) => [...s.matchAll(/\{(\w+)\}/g)].map((x) => x[1])),
    ),
  ].sort();

for (const [lang, catalogue] of Object.entries(catalogues)) {
  const wanted = new Intl.PluralRules(lang).resolvedOptions().pluralCategories.slice().sort();
  for (const [key, message] of Object.entries(catalogue)) {
    if (typeof message === "string") {
      check(message.trim() !== "", `${lang} ${key} is empty`);
    } else {
      check(
        JSON.stringify(Object.keys(message).sort()) === JSON.stringify(wanted),
        `${lang} ${key} has forms ${Object.keys(message)}, wants ${wanted}`,
      );
      for (const form of Object.values(message))
        check(form.includes("{count}"), `${lang} ${key}: a form without {count}`);
    }
    if (key in en)
      check(
        JSON.stringify(placeholders(message)) === JSON.stringify(placeholders(en[key])),
        `${lang} ${key}: placeholders differ from en`,
      );
  }
}

// The Russian texts hold no Latin word; the product's name, the language's own name, units and
// the paper size are names, not words to translate.
const kLatinAllowed = new Set(["Cubbyhold", "English"]);
for (const [key, message] of Object.entries(ru)) {
  const texts = typeof message === "string" ? [message] : Object.values(message);
  for (const text of texts) {
    for (const word of text.replace(/\{\w+\}/g, "").match(/[A-Za-z]+/g) ?? []) {
      check(kLatinAllowed.has(word), `ru ${key} holds the Latin word "${word}"`);
    }
  }
}

// Plural forms as a Russian and an English reader expect them.
const table = [
  ["ru", "count.things", 0, "0 вещей"],
  ["ru", "count.things", 1, "1 вещь"],
  ["ru", "count.things", 2, "2 вещи"],
  ["ru", "count.things", 4, "4 вещи"],
  ["ru", "count.things", 5, "5 вещей"],
  ["ru", "count.things", 11, "11 вещей"],
  ["ru", "count.things", 12, "12 вещей"],
  ["ru", "count.things", 21, "21 вещь"],
  ["ru", "count.things", 22, "22 вещи"],
  ["ru", "count.things", 25, "25 вещей"],
  ["ru", "count.things", 101, "101 вещь"],
  ["ru", "count.things", 111, "111 вещей"],
  ["ru", "count.things", 1.5, "1,5 вещи"],
  ["ru", "count.things", 1000, "1\u00a0000 вещей"],
  ["ru", "count.photos", 3, "3 фотографии"],
  ["ru", "count.photos", 7, "7 фотографий"],
  ["ru", "count.placesPlain", 1, "1 место"],
  ["ru", "count.placesPlain", 2, "2 места"],
  ["ru", "count.placesPlain", 5, "5 мест"],
  ["ru", "search.found", 31, "31 результат"],
  ["ru", "search.found", 33, "33 результата"],
  ["en", "count.things", 0, "0 things"],
  ["en", "count.things", 1, "1 thing"],
  ["en", "count.things", 2, "2 things"],
  ["en", "count.things", 1000, "1,000 things"],
  ["en", "count.photos", 1, "1 photograph"],
  ["en", "count.placesPlain", 21, "21 places"],
];
for (const [lang, key, count, expected] of table) {
  const got = new Formatter(lang, catalogues[lang]).t(key, { count });
  check(got === expected, `${lang} ${key} ${count}: "${got}", expected "${expected}"`);
}
// The pseudo-language brackets every text, so an unbracketed text on a page is not from here.
check(new Formatter("pseudo", en).t("common.add") === "⟦Add⟧", "the pseudo-language does not bracket texts");

assert.deepEqual(failures, []);
console.log(`catalogues: ${keys(en).length} keys in en and ru, ${table.length} plural cases`);
