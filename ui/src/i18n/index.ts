// The page's texts and formats in the chosen language: `useT` in components, `t` and the
// format functions elsewhere (they read the language when called).
import { pageStore, usePageStore } from '../store';
import type { Args, Key, PluralForms, Text } from './catalogue';
import { type Language, LANGUAGES } from './languages';

export type { Key, PlainKey } from './catalogue';
export { DEFAULT_LANGUAGE, isLanguage, type Language, LANGUAGE_CODES, LANGUAGES } from './languages';

export type Translate = <K extends Key>(key: K, ...args: Args<K>) => string;

type Values = Readonly<Record<string, string | number>>;

export function currentLanguage(): Language {
  return pageStore.getState().language;
}

const numberFormats = new Map<string, Intl.NumberFormat>();

function numberFormat(language: Language, digits: number | null): Intl.NumberFormat {
  const id = `${language}:${digits}`;
  let format = numberFormats.get(id);
  if (!format) {
    const fraction = digits === null ? {} : { minimumFractionDigits: digits, maximumFractionDigits: digits };
    format = new Intl.NumberFormat(language, { useGrouping: LANGUAGES[language].grouping, ...fraction });
    numberFormats.set(id, format);
  }
  return format;
}

/** A whole number in the language's way ("1,000" or "1000"); any other number as it is. */
export function formatNumber(value: number, language: Language = currentLanguage()): string {
  return Number.isInteger(value) ? numberFormat(language, null).format(value) : String(value);
}

/** One digit after the point; an exact half goes to the larger neighbour (2.25 -> "2.3"). */
export function formatOneDecimal(value: number, language: Language = currentLanguage()): string {
  // -0 would show its sign.
  return numberFormat(language, 1).format(value === 0 ? 0 : value);
}

const plurals = new Map<Language, Intl.PluralRules>();

function pluralForm(forms: PluralForms, count: number, language: Language): string {
  let rules = plurals.get(language);
  if (!rules) {
    rules = new Intl.PluralRules(language);
    plurals.set(language, rules);
  }
  return forms[rules.select(count)] ?? forms.other;
}

function fill(text: Text, values: Values | undefined, language: Language): string {
  const pattern = typeof text === 'string' ? text : pluralForm(text, Number(values?.count), language);
  if (!values) return pattern;
  return pattern.replace(/\{(\w+)\}/g, (whole, name: string) => {
    const value = values[name];
    if (value === undefined) return whole;
    return typeof value === 'number' ? formatNumber(value, language) : value;
  });
}

const translators = new Map<Language, Translate>();

/** The `t` of one language; the same function every time, so it can be a dependency. */
export function translate(language: Language): Translate {
  let t = translators.get(language);
  if (!t) {
    const texts = LANGUAGES[language].texts;
    t = (key, ...args) => fill(texts[key], args[0] as Values | undefined, language);
    translators.set(language, t);
  }
  return t;
}

/** A text in the language chosen when it is called. */
export const t: Translate = (key, ...args) => translate(currentLanguage())(key, ...args);

/** The `t` of the chosen language; the component redraws when the choice changes. */
export function useT(): Translate {
  return translate(usePageStore((s) => s.language));
}

// ---- Dates ----

const DIGITS_DATE = { year: 'numeric', month: '2-digit', day: '2-digit' } as const;
const DIGITS_TIME = { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' } as const;

// Formats are made at each call: they take the time zone in force when made.
function digits(at: Date, language: Language, withTime: boolean, seconds = false): string {
  const time = seconds ? { ...DIGITS_TIME, second: '2-digit' as const } : DIGITS_TIME;
  const options = withTime ? { ...DIGITS_DATE, ...time } : DIGITS_DATE;
  const parts = new Intl.DateTimeFormat(language, options).formatToParts(at);
  const part = (type: Intl.DateTimeFormatPartTypes) => parts.find((p) => p.type === type)?.value ?? '';
  const date = `${part('year')}-${part('month')}-${part('day')}`;
  const clock = `${part('hour')}:${part('minute')}${seconds ? `:${part('second')}` : ''}`;
  return withTime ? `${date} ${clock}` : date;
}

function styled(at: Date, language: Language, withTime: boolean, seconds = false): string {
  const options = withTime
    ? ({ dateStyle: 'medium', timeStyle: seconds ? 'medium' : 'short' } as const)
    : ({ dateStyle: 'medium' } as const);
  return new Intl.DateTimeFormat(language, options).format(at);
}

function formatDate(at: Date, language: Language, withTime: boolean, seconds = false): string {
  return LANGUAGES[language].dates === 'digits'
    ? digits(at, language, withTime, seconds)
    : styled(at, language, withTime, seconds);
}

/** A backend timestamp as the local date and time to the second (backups made a minute apart). */
export function formatDateTimeSeconds(timestamp: string, language: Language = currentLanguage()): string {
  const at = new Date(timestamp);
  return Number.isNaN(at.getTime()) ? timestamp : formatDate(at, language, true, true);
}

/** A backend timestamp as the local date and time; a text that is not one is shown as it is. */
export function formatDateTime(timestamp: string, language: Language = currentLanguage()): string {
  const at = new Date(timestamp);
  return Number.isNaN(at.getTime()) ? timestamp : formatDate(at, language, true);
}

/** A backend timestamp as the local calendar date; a text that is not one is shown as it is. */
export function formatLocalDate(timestamp: string, language: Language = currentLanguage()): string {
  const at = new Date(timestamp);
  return Number.isNaN(at.getTime()) ? timestamp : formatDate(at, language, false);
}

/** A calendar date the backend wrote as YYYY-MM-DD; any other text is shown as it is. */
export function formatCalendarDate(text: string, language: Language = currentLanguage()): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match || LANGUAGES[language].dates === 'digits') return text;
  const at = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  at.setFullYear(Number(match[1])); // years below 100 would be read as 19xx
  return formatDate(at, language, false);
}
