// The arithmetic of a list that keeps only the rows near the viewport in the document:
// where each row starts, and which rows a stretch of the scroll height covers.

/** The start of each row and, last, the end of the list: offsets[i] to offsets[i + 1] is row i. */
export function rowOffsets(heights: readonly number[]): Float64Array {
  const offsets = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i += 1) offsets[i + 1] = (offsets[i] ?? 0) + (heights[i] ?? 0);
  return offsets;
}

/** The first row whose end lies below `y` (the row at y), or the row count when y is past the end. */
export function rowAt(offsets: Float64Array, y: number): number {
  const rows = offsets.length - 1;
  let lo = 0;
  let hi = rows;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((offsets[mid + 1] ?? 0) <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export interface RowRange {
  /** First row drawn. */
  first: number;
  /** One past the last row drawn. */
  end: number;
}

/**
 * The rows drawn for a viewport from `top` to `top + height` (in list coordinates, so top
 * may be negative while the list's start is still below the viewport's top), with `overscan`
 * pixels more on either side. Empty when the viewport does not meet the list.
 */
export function visibleRows(offsets: Float64Array, top: number, height: number, overscan: number): RowRange {
  const total = offsets[offsets.length - 1] ?? 0;
  const from = Math.max(0, top - overscan);
  const to = Math.min(total, top + height + overscan);
  if (to <= from) return { first: 0, end: 0 };
  return { first: rowAt(offsets, from), end: Math.min(offsets.length - 1, rowAt(offsets, to - 1e-6) + 1) };
}

/** Pixels of the list's rows; the style sheet gives each kind exactly this height. */
export const ROW_HEIGHT = { header: 48, gap: 12, skill: 68, add: 52 } as const;

export type ListRow<C, S> =
  | { kind: 'header'; category: C; count: number; open: boolean; first: boolean }
  | { kind: 'skill'; category: C; skill: S; position: number; size: number }
  | { kind: 'add'; category: C };

/**
 * The rows of the grouped list: for each category shown, its header and, when open, its
 * skills and the add button. With `hideEmpty`, a category without skills is left out.
 */
export function listRows<C extends { id: string }, S>(
  categories: readonly C[],
  skillsOf: ReadonlyMap<string, readonly S[]>,
  isOpen: (id: string) => boolean,
  hideEmpty: boolean,
): ListRow<C, S>[] {
  const rows: ListRow<C, S>[] = [];
  for (const category of categories) {
    const own = skillsOf.get(category.id) ?? [];
    if (hideEmpty && own.length === 0) continue;
    const open = isOpen(category.id);
    rows.push({ kind: 'header', category, count: own.length, open, first: rows.length === 0 });
    if (!open) continue;
    own.forEach((skill, i) =>
      rows.push({ kind: 'skill', category, skill, position: i + 1, size: own.length }),
    );
    rows.push({ kind: 'add', category });
  }
  return rows;
}

export function rowHeight(row: ListRow<unknown, unknown>): number {
  if (row.kind === 'header') return ROW_HEIGHT.header + (row.first ? 0 : ROW_HEIGHT.gap);
  return ROW_HEIGHT[row.kind];
}

/** Consecutive rows of one category, drawn inside one group element. */
export function segments<R extends { category: { id: string } }>(rows: readonly R[]): R[][] {
  const out: R[][] = [];
  for (const row of rows) {
    const last = out[out.length - 1];
    if (last && last[0]?.category.id === row.category.id) last.push(row);
    else out.push([row]);
  }
  return out;
}

/** One category's part of the list: its header and, when open, its skills and add button. */
export interface ListBlock<C, S> {
  category: C;
  skills: readonly S[];
  open: boolean;
  first: boolean;
}

/**
 * The list as one block per category shown (see listRows for what each holds): the window
 * finds its rows by arithmetic within a block, so that nothing per skill is made for the
 * rows out of view.
 */
export function listBlocks<C extends { id: string }, S>(
  categories: readonly C[],
  skillsOf: ReadonlyMap<string, readonly S[]>,
  isOpen: (id: string) => boolean,
  hideEmpty: boolean,
): ListBlock<C, S>[] {
  const blocks: ListBlock<C, S>[] = [];
  for (const category of categories) {
    const skills = skillsOf.get(category.id) ?? [];
    if (hideEmpty && skills.length === 0) continue;
    blocks.push({ category, skills, open: isOpen(category.id), first: blocks.length === 0 });
  }
  return blocks;
}

function headerHeight(block: ListBlock<unknown, unknown>): number {
  return ROW_HEIGHT.header + (block.first ? 0 : ROW_HEIGHT.gap);
}

export function blockHeight(block: ListBlock<unknown, unknown>): number {
  const body = block.open ? block.skills.length * ROW_HEIGHT.skill + ROW_HEIGHT.add : 0;
  return headerHeight(block) + body;
}

export interface RowWindow<C, S> {
  /** The rows that meet the stretch, in list order. */
  rows: ListRow<C, S>[];
  /** Where the first of them starts and the last ends; both 0 when there is none. */
  start: number;
  end: number;
}

/**
 * The rows of `blocks` (their starts in `offsets`, as rowOffsets gives for blockHeight) that
 * meet the viewport from `top` to `top + height` widened by `overscan`: the same rows as
 * visibleRows over listRows, found without walking the skills out of view.
 */
export function windowRows<C, S>(
  blocks: readonly ListBlock<C, S>[],
  offsets: Float64Array,
  top: number,
  height: number,
  overscan: number,
): RowWindow<C, S> {
  const total = offsets[offsets.length - 1] ?? 0;
  const from = Math.max(0, top - overscan);
  const to = Math.min(total, top + height + overscan);
  const out: RowWindow<C, S> = { rows: [], start: 0, end: 0 };
  if (to <= from) return out;
  const take = (row: ListRow<C, S>, rowStart: number, rowEnd: number) => {
    if (rowEnd <= from || rowStart >= to) return;
    if (out.rows.length === 0) out.start = rowStart;
    out.rows.push(row);
    out.end = rowEnd;
  };
  for (let b = rowAt(offsets, from); b < blocks.length && (offsets[b] ?? total) < to; b += 1) {
    const block = blocks[b] as ListBlock<C, S>;
    const { category, skills } = block;
    const blockStart = offsets[b] ?? 0;
    const skillsStart = blockStart + headerHeight(block);
    take(
      { kind: 'header', category, count: skills.length, open: block.open, first: block.first },
      blockStart,
      skillsStart,
    );
    if (!block.open) continue;
    const size = skills.length;
    const firstSkill = Math.max(0, Math.floor((from - skillsStart) / ROW_HEIGHT.skill));
    const endSkill = Math.min(size, Math.ceil((to - skillsStart) / ROW_HEIGHT.skill));
    for (let i = firstSkill; i < endSkill; i += 1) {
      const rowStart = skillsStart + i * ROW_HEIGHT.skill;
      take(
        { kind: 'skill', category, skill: skills[i] as S, position: i + 1, size },
        rowStart,
        rowStart + ROW_HEIGHT.skill,
      );
    }
    const addStart = skillsStart + size * ROW_HEIGHT.skill;
    take({ kind: 'add', category }, addStart, addStart + ROW_HEIGHT.add);
  }
  return out;
}
