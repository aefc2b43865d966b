import type { Catalogue } from './catalogue';
import { en } from './en';
import { zh } from './zh';

export interface LanguageRow {
  /** The language's name in itself, as the switches show it. */
  name: string;
  texts: Catalogue;
  /** Whether numbers group their thousands ("1,000"); the Chinese interface shows "1000". */
  grouping: boolean;
  /** Dates as year-month-day digits ("2024-03-02 04:30"), or in the language's own style. */
  dates: 'digits' | 'styled';
}

// The interface's languages, keyed by the code the backend stores (and Intl reads).
// A language is one catalogue file and one line here.
export const LANGUAGES = {
  'zh-CN': { name: '中文', texts: zh, grouping: false, dates: 'digits' },
  en: { name: 'English', texts: en, grouping: true, dates: 'styled' },
} as const satisfies Record<string, LanguageRow>;

export type Language = keyof typeof LANGUAGES;

export const DEFAULT_LANGUAGE: Language = 'zh-CN';

export const LANGUAGE_CODES = Object.keys(LANGUAGES) as Language[];

export function isLanguage(value: unknown): value is Language {
  return typeof value === 'string' && Object.hasOwn(LANGUAGES, value);
}
