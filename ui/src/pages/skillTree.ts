// Fixed data and rules of the skill tree page, kept apart from its view.

// Index = level; any other level has no name.
const LEVEL_NAMES: readonly string[] = ['', '入门', '初级', '中级', '高级', '精通'];

export function levelName(level: number): string {
  return LEVEL_NAMES[level] ?? '';
}

// Category colours, the same in both themes.
export const PALETTE: readonly string[] = [
  '#30b0c7',
  '#ff9500',
  '#5856d6',
  '#ff2d55',
  '#34c759',
  '#007aff',
  '#af52de',
  '#ff3b30',
];

// What the colour swatches are called to a screen reader.
export const PALETTE_NAMES: Readonly<Record<string, string>> = {
  '#30b0c7': '青色',
  '#ff9500': '橙色',
  '#5856d6': '靛蓝色',
  '#ff2d55': '粉红色',
  '#34c759': '绿色',
  '#007aff': '蓝色',
  '#af52de': '紫色',
  '#ff3b30': '红色',
};

export type IdSet = ReadonlySet<string>;

// After a load: when no group was expanded as the action began and categories came
// back, every received category opens; otherwise the set stays as the user left it
// (ids of deleted categories included).
export function expandedAfterLoad(
  atStart: IdSet,
  current: IdSet,
  received: readonly { id: string }[],
): IdSet {
  if (atStart.size === 0 && received.length > 0) return new Set(received.map((c) => c.id));
  return current;
}

export function toggleExpanded(set: IdSet, id: string): IdSet {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}

// The fill's width for a progress value. A negative value draws an empty bar; above 100
// the track clips the fill. Always a valid width, so an update in place redraws it too.
export function progressWidth(progress: number): string {
  return `${Math.max(0, progress)}%`;
}

// How many of the five stars a level fills: all five above 5, none below 1.
export function filledStars(level: number): number {
  return Math.min(5, Math.max(0, Math.trunc(level)));
}

// The skills of each category, in list order, found in one pass over the list.
export function groupSkills<T extends { category_id: string }>(skills: readonly T[]): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const skill of skills) {
    const group = groups.get(skill.category_id);
    if (group) group.push(skill);
    else groups.set(skill.category_id, [skill]);
  }
  return groups;
}

// About how tall a group is, in pixels: its header, and when open its rows and add button.
// Only stands in for a group not drawn yet; null means closed.
export function groupHeightGuess(openRows: number | null): number {
  const HEADER = 47;
  const ROW = 67;
  const BODY_END = 54;
  return openRows === null ? HEADER : HEADER + openRows * ROW + BODY_END;
}

// How many of the first groups hold about `rows` skills: at least one, and the whole
// list when it is shorter.
export function groupsForRows(
  categories: readonly { id: string }[],
  byCategory: ReadonlyMap<string, readonly unknown[]>,
  rows: number,
): number {
  let count = 0;
  let total = 0;
  for (const category of categories) {
    if (count > 0 && total >= rows) break;
    total += byCategory.get(category.id)?.length ?? 0;
    count += 1;
  }
  return count;
}
