// The scales a skill is measured on and the category colours: written once, read by the
// list, the dialogs, the charts and the map.
import { APP_SETTINGS_DEFAULTS, APP_SETTINGS_RANGES, SKILL_RANGES } from './generated/records';
import { type PlainKey, t, type Translate } from './i18n';

export const MIN_LEVEL = SKILL_RANGES.level.min;
export const MIN_PROGRESS = SKILL_RANGES.progress.min;
export const MAX_PROGRESS = SKILL_RANGES.progress.max;

export const DEFAULT_SCALE = APP_SETTINGS_DEFAULTS.max_level;
const SCALES = APP_SETTINGS_RANGES.max_level;

/** The top level of the scale the settings ask for: a stored value outside the settings'
 *  range counts as its nearest end (the backend keeps whatever it was given). */
export function levelScale(maxLevel: number): number {
  if (!Number.isFinite(maxLevel)) return DEFAULT_SCALE;
  return Math.min(SCALES.max, Math.max(SCALES.min, Math.trunc(maxLevel)));
}

const levelLists = new Map<number, readonly number[]>();

/** Every level of a scale, from the lowest to its top one. */
export function levelsOf(scale: number): readonly number[] {
  let levels = levelLists.get(scale);
  if (!levels) {
    levels = Array.from({ length: scale - MIN_LEVEL + 1 }, (_, i) => MIN_LEVEL + i);
    levelLists.set(scale, levels);
  }
  return levels;
}

// The five levels keep their names; a scale of another size takes as many steps of this
// ladder, spread from its first to its last, so each level's name differs.
const FIVE_NAMES: readonly PlainKey[] = ['level.1', 'level.2', 'level.3', 'level.4', 'level.5'];
const LADDER: readonly PlainKey[] = [
  'level.ladder1',
  'level.ladder2',
  'level.ladder3',
  'level.ladder4',
  'level.ladder5',
  'level.ladder6',
  'level.ladder7',
  'level.ladder8',
  'level.ladder9',
  'level.ladder10',
];

/** The catalogue key naming a level of a scale; none for a level outside it. */
export function levelNameKey(level: number, scale: number = DEFAULT_SCALE): PlainKey | null {
  if (!Number.isInteger(level) || level < MIN_LEVEL || level > scale) return null;
  if (scale === FIVE_NAMES.length) return FIVE_NAMES[level - MIN_LEVEL] ?? null;
  const step = ((level - MIN_LEVEL) * (LADDER.length - 1)) / (scale - MIN_LEVEL);
  return LADDER[Math.round(step)] ?? null;
}

/** The level's name in the chosen language; '' for a level without one. */
export function levelName(level: number, scale: number = DEFAULT_SCALE, translate: Translate = t): string {
  const key = levelNameKey(level, scale);
  return key ? translate(key) : '';
}

/** What a row's stars show of a level: how many are filled, and "+n" above the scale. */
export function starsOf(level: number, scale: number): { filled: number; beyond: string } {
  const whole = Math.trunc(level);
  const filled = Math.min(scale, Math.max(0, whole));
  return { filled, beyond: whole > scale ? `+${whole - scale}` : '' };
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
