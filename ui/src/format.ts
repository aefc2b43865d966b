import { formatDateTime, formatOneDecimal } from './i18n';

// One digit after the point, in the chosen language; an exact half goes to the larger
// neighbour (2.25 -> "2.3").
export function oneDecimal(value: number): string {
  return formatOneDecimal(value);
}

// A number field's text read as a whole number: its leading integer part ("3.7" -> 3).
// No number at all, or 0, gives the field's fallback instead. Nothing is clamped.
export function readWholeNumber(text: string, fallback: number): number {
  return Number.parseInt(text, 10) || fallback;
}

// A backend timestamp as local date and time in the chosen language, "2024-03-02 04:30" in
// Chinese; a text that is not a timestamp is shown as it is.
export function localDateTime(timestamp: string): string {
  return formatDateTime(timestamp);
}

const INT32_MIN = -(2 ** 31);
const INT32_MAX = 2 ** 31 - 1;

export type NumberText =
  { kind: 'number'; value: number } | { kind: 'fallback'; value: number } | { kind: 'out-of-range' };

// As readWholeNumber, and also says whether the fallback stood in for the text, or
// whether the number leaves the 32-bit signed range the backend stores.
export function readNumberText(text: string, fallback: number): NumberText {
  const parsed = Number.parseInt(text, 10);
  if (!parsed) return { kind: 'fallback', value: fallback };
  if (parsed < INT32_MIN || parsed > INT32_MAX) return { kind: 'out-of-range' };
  return { kind: 'number', value: parsed };
}
