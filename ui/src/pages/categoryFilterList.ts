// The arithmetic of the category filter's list: which categories match the typed text, and
// which options a scroll position shows.

/** Pixels of one option; the style sheet gives each exactly this height. */
export const OPTION_HEIGHT = 32;
/** Options the open list shows at once. */
export const SHOWN_OPTIONS = 8;
/** Options drawn beyond either edge of the list, so a little scrolling draws nothing new. */
const OVERSCAN = 4;

/** The indexes of the labels (already lower-cased) that hold `text`, in list order. */
export function categoryMatches(folded: readonly string[], text: string): number[] {
  const wanted = text.trim().toLocaleLowerCase();
  const out: number[] = [];
  for (let i = 0; i < folded.length; i += 1) if (wanted === '' || folded[i]?.includes(wanted)) out.push(i);
  return out;
}

/**
 * The options drawn for the list scrolled to `top` among `count`: those in view and a few
 * beyond, and `active` wherever it is, since the field names it as the active option.
 */
export function filterWindow(top: number, count: number, active: number): number[] {
  const first = Math.max(0, Math.floor(top / OPTION_HEIGHT) - OVERSCAN);
  const end = Math.min(count, Math.ceil(top / OPTION_HEIGHT) + SHOWN_OPTIONS + OVERSCAN);
  const drawn: number[] = [];
  if (active >= 0 && active < first) drawn.push(active);
  for (let i = first; i < end; i += 1) drawn.push(i);
  if (active >= end && active < count) drawn.push(active);
  return drawn;
}
