import { SKILL_CATEGORY_MAX_LENGTHS, SKILL_MAX_LENGTHS } from './generated/records';

// The backend's sizes of typed texts (its field tables), in Unicode code points: a field stops
// taking text where the backend would refuse it, and never earlier. A category's and a skill's
// name share one size.
export const TEXT_LIMITS = { ...SKILL_CATEGORY_MAX_LENGTHS, ...SKILL_MAX_LENGTHS } as const;

export type LimitedField = keyof typeof TEXT_LIMITS;

/** The text cut after `limit` code points; a surrogate pair is never split. */
export function clipToCodePoints(text: string, limit: number): string {
  // Code points are at least one UTF-16 unit each: a text this short needs no count.
  if (text.length <= limit) return text;
  let units = 0;
  let points = 0;
  for (const point of text) {
    if (points === limit) return text.slice(0, units);
    units += point.length;
    points += 1;
  }
  return text;
}

/**
 * maxLength counts UTF-16 units, two for a code point outside the BMP (an emoji): twice the
 * limit lets every text the backend takes through, and limitedValue cuts the rest exactly.
 */
export const maxUnits = (field: LimitedField): number => 2 * TEXT_LIMITS[field];

/** The field's value held to its size; the element shows the cut text too. */
export function limitedValue(field: LimitedField, input: HTMLInputElement | HTMLTextAreaElement): string {
  const clipped = clipToCodePoints(input.value, TEXT_LIMITS[field]);
  if (clipped !== input.value) input.value = clipped;
  return clipped;
}
