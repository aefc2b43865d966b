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
