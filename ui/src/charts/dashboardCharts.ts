// What the dashboard's charts show, as figures, shapes in chart units and the words
// read out in their place. Kept apart from the views so each can be checked alone.
import { oneDecimal } from '../format';
import { formatCalendarDate, formatLocalDate, t as text } from '../i18n';
import type { DailyTotal, ProgressOverview, Skill, SkillCategory } from '../types';
import { DEFAULT_SCALE, levelsOf, MIN_LEVEL } from '../skillScale';
import { clamp, linearScale, niceCeiling, polyline } from './scale';

/** Width of every chart in chart units; each scales to the width of its card. */
export const CHART_WIDTH = 640;

// ---- Skills per level ----

export interface LevelCounts {
  /** Index 0 holds level 1, the last index the scale's top level. */
  perLevel: number[];
  /** Skills with a level outside the scale. */
  outside: number;
}

export function countLevels(skills: readonly Skill[], scale: number = DEFAULT_SCALE): LevelCounts {
  const perLevel = levelsOf(scale).map(() => 0);
  let outside = 0;
  for (const { level } of skills) {
    if (Number.isInteger(level) && level >= MIN_LEVEL && level <= scale) perLevel[level - MIN_LEVEL]! += 1;
    else outside += 1;
  }
  return { perLevel, outside };
}

export const LEVEL_CHART = { height: 200, top: 24, baseline: 164 } as const;

export interface Bar {
  level: number;
  count: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export function levelBars({ perLevel }: LevelCounts): Bar[] {
  const slot = CHART_WIDTH / perLevel.length;
  const width = slot * 0.56;
  const top = niceCeiling(Math.max(...perLevel));
  const y = linearScale([0, top], [LEVEL_CHART.baseline, LEVEL_CHART.top]);
  return perLevel.map((count, i) => {
    const yTop = y(count);
    return {
      level: i + 1,
      count,
      x: slot * i + (slot - width) / 2,
      y: yTop,
      width,
      height: LEVEL_CHART.baseline - yTop,
    };
  });
}

export function levelsLabel({ perLevel, outside }: LevelCounts): string {
  const parts = perLevel.map((count, i) => text('charts.levelsPart', { level: MIN_LEVEL + i, count }));
  const max = MIN_LEVEL + perLevel.length - 1;
  const rest = outside > 0 ? text('charts.levelsOutside', { count: outside, min: MIN_LEVEL, max }) : '';
  return text('charts.levelsLabel', { parts: parts.join(text('charts.partSeparator')), rest });
}

// ---- Level against target per category ----

export interface CategoryLevels {
  category: SkillCategory;
  skillCount: number;
  avgLevel: number;
  avgTarget: number;
}

/** One row per category in list order; a category without skills has averages of 0. */
export function categoryLevels(
  categories: readonly SkillCategory[],
  skills: readonly Skill[],
): CategoryLevels[] {
  const sums = new Map(categories.map((c) => [c.id, { n: 0, level: 0, target: 0 }]));
  for (const s of skills) {
    const sum = sums.get(s.category_id);
    if (!sum) continue;
    sum.n += 1;
    sum.level += s.level;
    sum.target += s.target_level;
  }
  return categories.map((category) => {
    const { n, level, target } = sums.get(category.id) ?? { n: 0, level: 0, target: 0 };
    return {
      category,
      skillCount: n,
      avgLevel: n === 0 ? 0 : level / n,
      avgTarget: n === 0 ? 0 : target / n,
    };
  });
}

export const TARGET_CHART = { rowHeight: 34, labelWidth: 150, valueWidth: 90, axis: 22 } as const;
/** The row label's largest font size in chart units, and its room before the bars begin. */
const LABEL_EM = 14;
export const LABEL_ROOM = TARGET_CHART.labelWidth - 10;

// Wide (CJK, emoji) characters take about a whole em, the others about 0.6 of one.
const charWidth = (c: string) => ((c.codePointAt(0) ?? 0) >= 0x2e80 ? 1 : 0.6) * LABEL_EM;

/** `text` whole where it fits in `room` chart units at the label's largest size, else cut with "…". */
export function fitLabel(text: string, room = LABEL_ROOM): string {
  const chars = Array.from(text);
  let width = 0;
  for (let i = 0; i < chars.length; i += 1) {
    width += charWidth(chars[i] as string);
    if (width > room) {
      const kept = chars.slice(0, i);
      let keptWidth = width - charWidth(chars[i] as string);
      while (kept.length > 0 && keptWidth + charWidth('…') > room)
        keptWidth -= charWidth(kept.pop() as string);
      return `${kept.join('')}…`;
    }
  }
  return text;
}

export interface TargetRow {
  row: CategoryLevels;
  y: number;
  levelWidth: number;
  targetWidth: number;
}

/** Bars on a 0 to `scale` axis; averages beyond it are drawn at its ends. */
export function targetRows(
  rows: readonly CategoryLevels[],
  scale: number = DEFAULT_SCALE,
): {
  rows: TargetRow[];
  height: number;
  barStart: number;
  barEnd: number;
} {
  const barStart = TARGET_CHART.labelWidth;
  const barEnd = CHART_WIDTH - TARGET_CHART.valueWidth;
  const x = linearScale([0, scale], [0, barEnd - barStart]);
  return {
    rows: rows.map((row, i) => ({
      row,
      y: i * TARGET_CHART.rowHeight,
      levelWidth: x(row.avgLevel),
      targetWidth: x(row.avgTarget),
    })),
    height: rows.length * TARGET_CHART.rowHeight + TARGET_CHART.axis,
    barStart,
    barEnd,
  };
}

export function targetsLabel(rows: readonly CategoryLevels[]): string {
  const parts = rows.map(({ category, skillCount, avgLevel, avgTarget }) =>
    skillCount === 0
      ? text('charts.targetsNone', { name: category.name })
      : text('charts.targetsPart', {
          name: category.name,
          level: oneDecimal(avgLevel),
          target: oneDecimal(avgTarget),
        }),
  );
  return text('charts.targetsLabel', { parts: parts.join(text('charts.rowSeparator')) });
}

// ---- Sum of levels per day ----

export const TREND_CHART = { height: 210, left: 44, right: 8, top: 12, bottom: 180 } as const;

export interface Trend {
  /** The line, and the same line closed along the bottom for the area under it. */
  line: string;
  area: string;
  top: number;
  first: DailyTotal;
  last: DailyTotal;
  highest: DailyTotal;
}

/** Null for no days at all; values below 0 sit on the bottom edge. */
export function trend(daily: readonly DailyTotal[]): Trend | null {
  const first = daily[0];
  const last = daily[daily.length - 1];
  if (!first || !last) return null;
  const highest = daily.reduce((best, d) => (d.total_level > best.total_level ? d : best), first);
  const top = niceCeiling(highest.total_level);
  const x = linearScale(
    [0, Math.max(1, daily.length - 1)],
    [TREND_CHART.left, CHART_WIDTH - TREND_CHART.right],
  );
  const y = linearScale([0, top], [TREND_CHART.bottom, TREND_CHART.top]);
  const points = daily.map((d, i) => [x(i), y(d.total_level)] as const);
  const line = polyline(points);
  const xEnd = clamp(x(daily.length - 1), TREND_CHART.left, CHART_WIDTH);
  return {
    line,
    area: `${line} L${Math.round(xEnd * 10) / 10} ${TREND_CHART.bottom} L${TREND_CHART.left} ${TREND_CHART.bottom} Z`,
    top,
    first,
    last,
    highest,
  };
}

export function trendLabel(t: Trend, days: number): string {
  return text('charts.trendLabel', {
    days,
    first: formatCalendarDate(t.first.date),
    firstTotal: t.first.total_level,
    last: formatCalendarDate(t.last.date),
    lastTotal: t.last.total_level,
    highest: t.highest.total_level,
    highestDate: formatCalendarDate(t.highest.date),
  });
}

/** A UTC timestamp as the local calendar date in the chosen language (YYYY-MM-DD in Chinese). */
export function localDate(timestamp: string): string {
  return formatLocalDate(timestamp);
}

// ---- Many categories ----

/**
 * At most `max` rows: when there are more, the `max - 1` largest by `size` (ties in list
 * order) and one row `rest` makes of all the others.
 */
export function largestWithRest<T>(
  rows: readonly T[],
  max: number,
  size: (row: T) => number,
  rest: (folded: readonly T[]) => T,
): T[] {
  if (rows.length <= max) return [...rows];
  const sorted = [...rows].sort((a, b) => size(b) - size(a));
  return [...sorted.slice(0, max - 1), rest(sorted.slice(max - 1))];
}

// ---- Days at their own offset ----

/** Minutes east of UTC in force where the local day `date` (YYYY-MM-DD) ends: the backend counts the day up to then. */
export function offsetAtEndOf(date: string): number {
  const [y = 1970, m = 1, d = 1] = date.split('-').map(Number);
  return -new Date(y, m - 1, d + 1).getTimezoneOffset();
}

/**
 * The days of `base` (asked at today's offset), each day's total taken from the answer asked
 * at the offset that day ends in, so a summer day viewed in winter still ends at its own
 * midnight. A day missing from that answer keeps the base's total.
 */
export function dailyAtOwnOffsets(
  base: ProgressOverview,
  byOffset: ReadonlyMap<number, ProgressOverview>,
  offsetOf: (date: string) => number,
): ProgressOverview {
  const lookups = new Map<number, Map<string, number>>();
  const totalAt = (offset: number, date: string): number | undefined => {
    let lookup = lookups.get(offset);
    if (!lookup) {
      lookup = new Map((byOffset.get(offset)?.daily ?? []).map((d) => [d.date, d.total_level]));
      lookups.set(offset, lookup);
    }
    return lookup.get(date);
  };
  return {
    ...base,
    daily: base.daily.map((d) => ({ ...d, total_level: totalAt(offsetOf(d.date), d.date) ?? d.total_level })),
  };
}
