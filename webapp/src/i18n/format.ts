// Message formatting over the platform's Intl: plural forms by Intl.PluralRules, numbers and
// dates by Intl.NumberFormat and Intl.DateTimeFormat in the chosen language.
import type { Catalogue, Key, Message, Plural } from "./en";

export type Params = Record<string, string | number>;

// The pseudo-language shows every catalogue text bracketed, so that a text of the app that
// bypasses the catalogue stands out; it formats like English.
export const kPseudo = "pseudo";

export class Formatter {
  readonly intlLocale: string;
  // Each Intl formatter is made when first used: making one reads the locale's data, and the
  // first screen needs only some of them.
  private plurals_?: Intl.PluralRules;
  private numbers_?: Intl.NumberFormat;
  private dates_?: Intl.DateTimeFormat;
  private relatives_?: Intl.RelativeTimeFormat;
  private collator_?: Intl.Collator;

  // intlLocale may name the region as well (en-GB), for its date and number forms.
  constructor(
    readonly lang: string,
    private readonly catalogue: Catalogue,
    intlLocale?: string,
  ) {
    this.intlLocale = intlLocale ?? (lang === kPseudo ? "en" : lang);
  }

  private get plurals() {
    return (this.plurals_ ??= new Intl.PluralRules(this.intlLocale));
  }
  private get numbers() {
    return (this.numbers_ ??= new Intl.NumberFormat(this.intlLocale));
  }
  private get dates() {
    return (this.dates_ ??= new Intl.DateTimeFormat(this.intlLocale, { dateStyle: "medium", timeStyle: "short" }));
  }
  private get relatives() {
    return (this.relatives_ ??= new Intl.RelativeTimeFormat(this.intlLocale, { numeric: "auto" }));
  }
  get collator() {
    return (this.collator_ ??= new Intl.Collator(this.intlLocale, { sensitivity: "base", numeric: true }));
  }

  private mark(text: string): string {
    return this.lang === kPseudo ? `⟦${text}⟧` : text;
  }

  t(key: Key, params: Params = {}): string {
    const message: Message = this.catalogue[key];
    let text: string;
    if (typeof message === "string") {
      text = message;
    } else {
      const count = Number(params.count ?? 0);
      const form = this.plurals.select(count) as keyof Plural;
      text = message[form] ?? message.other;
    }
    text = text.replace(/\{(\w+)\}/g, (whole, name: string) => {
      const value = params[name];
      if (value === undefined) return whole;
      return typeof value === "number" ? this.numbers.format(value) : value;
    });
    return this.mark(text);
  }

  number(n: number): string {
    return this.mark(this.numbers.format(n));
  }

  dateTime(d: Date): string {
    return this.mark(this.dates.format(d));
  }

  // "2 days ago", "yesterday": value units from now, negative in the past.
  relative(value: number, unit: Intl.RelativeTimeFormatUnit): string {
    return this.mark(this.relatives.format(value, unit));
  }

  compare = (a: string, b: string): number => this.collator.compare(a, b);
}

// "YYYY-MM-DD hh:mm:ss" as the API writes times, in the zone the request named: the browser's
// own, so the wall clock is read as local time.
export function parseApiTime(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})/.exec(text);
  if (!m) return null;
  return new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
}
