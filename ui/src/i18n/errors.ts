// The backend keeps its error texts (they are part of its commands' answers); the page shows
// each known one in the chosen language. The Chinese catalogue's `error.` texts are exactly
// the backend's, so they are the patterns it is recognised by.
import type { Key } from './catalogue';
import { currentLanguage, translate } from './index';
import type { Language } from './languages';
import { zh } from './zh';

interface Pattern {
  key: Key;
  names: string[];
  match: RegExp;
  // Whether the text begins with a placeholder, and how much fixed text it holds.
  open: boolean;
  literal: number;
}

// Placeholders that only ever hold a number.
const NUMBERS = new Set(['number', 'position', 'expected']);

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function pattern(key: Key, text: string): Pattern {
  const pieces = text.split(/\{(\w+)\}/);
  const names = pieces.filter((_, i) => i % 2 === 1);
  const literals = pieces.filter((_, i) => i % 2 === 0);
  const source = pieces
    .map((piece, i) => (i % 2 === 0 ? escape(piece) : NUMBERS.has(piece) ? '(\\d+)' : '(.+?)'))
    .join('');
  return {
    key,
    names,
    match: new RegExp(`^${source}$`, 's'),
    open: pieces[0] === '',
    literal: literals.join('').length,
  };
}

// A text that begins with its own words (a prefix such as "导入失败: ") before one that
// begins with a detail, then the most specific first: "导入失败: {detail}" is what the whole
// text is, "{record}的字段 …" only what its detail is.
const PATTERNS: readonly Pattern[] = (Object.keys(zh) as Key[])
  .filter((key) => key.startsWith('error.'))
  .map((key) => pattern(key, zh[key]))
  .sort((a, b) => Number(a.open) - Number(b.open) || b.literal - a.literal);

/**
 * A backend error text in the language: a known text, or a known prefix or frame with its
 * details (themselves translated when known, else kept as written); an unknown text as it came.
 */
export function translateError(text: string, language: Language = currentLanguage()): string {
  for (const { key, names, match } of PATTERNS) {
    const found = match.exec(text);
    if (!found) continue;
    const values: Record<string, string> = {};
    names.forEach((name, i) => (values[name] = translateError(found[i + 1] ?? '', language)));
    return (translate(language) as (key: Key, values: Record<string, string>) => string)(key, values);
  }
  return text;
}
