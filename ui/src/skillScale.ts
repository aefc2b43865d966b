// The scales a skill is measured on and the category colours: written once, read by the
// list, the dialogs, the charts and the map.
import { SKILL_RANGES } from './generated/records';
import { type PlainKey, t } from './i18n';

export const MIN_LEVEL = SKILL_RANGES.level.min;
export const MAX_LEVEL = SKILL_RANGES.level.max;
export const MIN_PROGRESS = SKILL_RANGES.progress.min;
export const MAX_PROGRESS = SKILL_RANGES.progress.max;

/** Every level from the lowest to the top one. */
export const LEVELS: readonly number[] = Array.from(
  { length: MAX_LEVEL - MIN_LEVEL + 1 },
  (_, i) => MIN_LEVEL + i,
);

// Index = level; any other level has no name.
const LEVEL_NAMES: readonly (PlainKey | '')[] = ['', 'level.1', 'level.2', 'level.3', 'level.4', 'level.5'];

/** The level's name in the chosen language; '' for a level without one. */
export function levelName(level: number): string {
  const key = LEVEL_NAMES[level];
  return key ? t(key) : '';
}

/** Category colours, the same in both themes, with what a screen reader calls them. */
export const PALETTE: readonly { color: string; name: PlainKey }[] = [
  { color: '#30b0c7', name: 'color.cyan' },
  { color: '#ff9500', name: 'color.orange' },
  { color: '#5856d6', name: 'color.indigo' },
  { color: '#ff2d55', name: 'color.pink' },
  { color: '#34c759', name: 'color.green' },
  { color: '#007aff', name: 'color.blue' },
  { color: '#af52de', name: 'color.purple' },
  { color: '#ff3b30', name: 'color.red' },
];

/** The palette entry at `index`, counted around. */
export function paletteColor(index: number): string {
  return PALETTE[((index % PALETTE.length) + PALETTE.length) % PALETTE.length]?.color ?? '#30b0c7';
}
