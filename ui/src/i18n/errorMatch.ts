// Which of the backend's texts an answer is. The texts and their kinds are the backend's own
// table (i18n/generated/errors.ts); an answer is compared with each text's fixed pieces, in order,
// and what stands between them is that text's details.
import {
  ERROR_TEXTS,
  type ErrorKey,
  type ErrorKind,
  type ErrorTextRow,
  errorTextsZh,
} from './generated/errors';

export type { ErrorKey, ErrorKind } from './generated/errors';

export interface ErrorMatch {
  key: ErrorKey;
  kind: ErrorKind;
  /** The details by placeholder name, as the backend wrote them. */
  values: Record<string, string>;
}

interface Template {
  row: ErrorTextRow;
  /** The fixed texts around the placeholders: one more than there are names. */
  pieces: string[];
  names: string[];
}

// Placeholders that only ever hold digits.
const NUMBERS = new Set(['number', 'position', 'expected']);

function template(row: ErrorTextRow): Template {
  const text: string = errorTextsZh[row.key];
  const pieces: string[] = [];
  const names: string[] = [];
  let at = 0;
  for (;;) {
    const open = text.indexOf('{', at);
    const close = open < 0 ? -1 : text.indexOf('}', open);
    if (close < 0) break;
    pieces.push(text.slice(at, open));
    names.push(text.slice(open + 1, close));
    at = close + 1;
  }
  pieces.push(text.slice(at));
  return { row, pieces, names };
}

const isDigits = (value: string) => [...value].every((c) => c >= '0' && c <= '9');

function fits(name: string, value: string): boolean {
  return value !== '' && (!NUMBERS.has(name) || isDigits(value));
}

// The details of `text` read as `t`, or null when it is not that text. A detail is the
// shortest run before its next fixed piece that still lets the rest match.
function details(t: Template, text: string): string[] | null {
  const first = t.pieces[0] ?? '';
  const last = t.pieces[t.names.length] ?? '';
  if (t.names.length === 0) return text === first ? [] : null;
  if (!text.startsWith(first) || !text.endsWith(last) || text.length < first.length + last.length)
    return null;
  const end = text.length - last.length;
  const fill = (i: number, at: number): string[] | null => {
    const name = t.names[i] ?? '';
    if (i === t.names.length - 1) {
      const value = text.slice(at, end);
      return fits(name, value) ? [value] : null;
    }
    const next = t.pieces[i + 1] ?? '';
    for (
      let found = text.indexOf(next, at + 1);
      found >= 0 && found <= end;
      found = text.indexOf(next, found + 1)
    ) {
      const value = text.slice(at, found);
      if (!fits(name, value)) continue;
      const rest = fill(i + 1, found + next.length);
      if (rest) return [value, ...rest];
    }
    return null;
  };
  return fill(0, first.length);
}

const fixedLength = (t: Template) => t.pieces.join('').length;

// Whole answers before the texts found inside one; a text without details first, then the one
// with most fixed text (the most specific).
const TEMPLATES: readonly Template[] = ERROR_TEXTS.map(template).sort(
  (a, b) =>
    Number(a.row.role === 'detail') - Number(b.row.role === 'detail') ||
    Number(a.names.length > 0) - Number(b.names.length > 0) ||
    fixedLength(b) - fixedLength(a),
);

/** The table's text that `text` is, with its details; null for a text the backend never sends. */
export function matchError(text: string): ErrorMatch | null {
  for (const t of TEMPLATES) {
    const found = details(t, text);
    if (!found) continue;
    const values: Record<string, string> = {};
    t.names.forEach((name, i) => (values[name] = found[i] ?? ''));
    return { key: t.row.key, kind: t.row.kind, values };
  }
  return null;
}

/** The kind of a rejection, when it is one of the backend's texts. */
export function errorKind(reason: unknown): ErrorKind | null {
  return typeof reason === 'string' ? (matchError(reason)?.kind ?? null) : null;
}
