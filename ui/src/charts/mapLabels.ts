// Where the skill map writes names, in screen pixels: every category's name on or near its
// node, then each visible skill's name beside its node where it overlaps nothing already
// placed, whole where there is room and shortened only where there is none.
// Pure, so the placement can be checked without a browser.

export interface LabelBox {
  key: string;
  text: string;
  kind: 'category' | 'skill';
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CategorySpot {
  key: string;
  text: string;
  /** Tried where the whole text finds no room. */
  short?: string;
  x: number;
  y: number;
}

export interface SkillSpot {
  key: string;
  text: string;
  /** Tried where the whole text finds no room. */
  short?: string;
  x: number;
  y: number;
  /** Radius of the node on screen: the name keeps clear of it. */
  radius: number;
  /** Unit vector away from the skill's category: the first place tried. */
  dx: number;
  dy: number;
}

export const LABEL_HEIGHT = { category: 22, skill: 18 } as const;
/** Padding around the text, included in the measured width. */
export const LABEL_PADDING = 8;
const GAP = 2;
/** After the way out from the category: right, left, below, above, then ever finer between. */
const AROUND: readonly [number, number][] = [0, 4, 2, 6, 1, 3, 5, 7, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5]
  .map((i) => (i * Math.PI) / 4)
  .map((a) => [Math.round(Math.cos(a) * 1e6) / 1e6, Math.round(Math.sin(a) * 1e6) / 1e6]);
const CELL = 64;

/** Boxes in a grid of cells, so each test looks only at its neighbours. */
class Occupied {
  private readonly cells = new Map<number, LabelBox[]>();

  private keys(b: { x: number; y: number; width: number; height: number }): number[] {
    const keys: number[] = [];
    for (let cx = Math.floor(b.x / CELL); cx <= Math.floor((b.x + b.width) / CELL); cx += 1)
      for (let cy = Math.floor(b.y / CELL); cy <= Math.floor((b.y + b.height) / CELL); cy += 1)
        keys.push(cx * 100_003 + cy);
    return keys;
  }

  overlaps(b: LabelBox): boolean {
    for (const key of this.keys(b))
      for (const other of this.cells.get(key) ?? []) if (intersects(b, other)) return true;
    return false;
  }

  add(b: LabelBox): void {
    for (const key of this.keys(b)) {
      const list = this.cells.get(key);
      if (list) list.push(b);
      else this.cells.set(key, [b]);
    }
  }
}

export function intersects(a: LabelBox, b: LabelBox): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Whole pixels, so the boxes drawn are exactly the boxes tested.
function whole(b: LabelBox): LabelBox {
  return {
    ...b,
    x: Math.round(b.x),
    y: Math.round(b.y),
    width: Math.ceil(b.width),
    height: Math.ceil(b.height),
  };
}

function inside(b: LabelBox, width: number, height: number): boolean {
  return b.x >= 0 && b.y >= 0 && b.x + b.width <= width && b.y + b.height <= height;
}

/** The box of a label whose side nearest the node touches the point `gap` beyond it in direction (dx, dy). */
function besideNode(
  spot: SkillSpot,
  dx: number,
  dy: number,
  width: number,
  height: number,
  out: number,
): [number, number] {
  const reach = spot.radius + GAP + out;
  const ax = spot.x + dx * reach;
  const ay = spot.y + dy * reach;
  // The box's anchor moves from its centre towards the side facing the node.
  return [ax - width / 2 + (dx * width) / 2, ay - height / 2 + (dy * height) / 2];
}

/** Every name beside its node first; those left over then try half a label height farther out, and so on. */
const FARTHER = [0, 0.5, 1, 1.5, 2, 2.5, 3] as const;

function freeBox(
  s: SkillSpot,
  text: string,
  out: number,
  width: number,
  height: number,
  taken: Occupied,
  frame: { width: number; height: number },
): LabelBox | null {
  const tries: readonly [number, number][] = [[s.dx, s.dy], ...AROUND];
  for (const [dx, dy] of tries) {
    const [x, y] = besideNode(s, dx, dy, width, height, out * height);
    const box = whole({ key: s.key, text, kind: 'skill', x, y, width, height });
    if (inside(box, frame.width, frame.height) && !taken.overlaps(box)) return box;
  }
  return null;
}

/** Moved the least way into the frame (a box wider than the frame keeps its left edge in). */
function within(b: LabelBox, frame: { width: number; height: number }): LabelBox {
  const x = Math.max(0, Math.min(b.x, frame.width - b.width));
  const y = Math.max(0, Math.min(b.y, frame.height - b.height));
  return { ...b, x, y };
}

/** On the node, then below, above, beside and across from it, each step a little farther out. */
const CATEGORY_STEPS: readonly [number, number][] = [
  [0, 0],
  ...[1, 2, 3].flatMap((n): [number, number][] => [
    [0, n],
    [0, -n],
    [n, 0],
    [-n, 0],
    [n, n],
    [-n, n],
    [n, -n],
    [-n, -n],
  ]),
];

function categoryBox(
  c: CategorySpot,
  measure: (text: string, kind: LabelBox['kind']) => number,
  taken: Occupied,
  frame: { width: number; height: number },
  dropCrowded: boolean,
): LabelBox | null {
  const height = LABEL_HEIGHT.category;
  const texts = c.short !== undefined && c.short !== c.text ? [c.text, c.short] : [c.text];
  const boxOf = (text: string, sx: number, sy: number) => {
    const width = measure(text, 'category') + LABEL_PADDING;
    const x = c.x - width / 2 + (sx * width) / 2;
    const y = c.y - height / 2 + sy * (height + GAP);
    return within(whole({ key: c.key, text, kind: 'category', x, y, width, height }), frame);
  };
  for (const text of texts)
    for (const [sx, sy] of CATEGORY_STEPS) {
      const box = boxOf(text, sx, sy);
      if (!taken.overlaps(box)) return box;
    }
  if (dropCrowded) return null;
  // Crowded all round: on its node and shortened, over another rather than left out.
  return boxOf(texts.at(-1) ?? c.text, 0, 0);
}

/**
 * Places the labels. Categories come first and every one is named (a category's name is never
 * dropped for a skill's): on its node, else near it, whole, else shortened, always inside the
 * frame and clear of `reserved` (what covers the frame, such as a toolbar) where it can be. A
 * skill's name tries outwards, then around the node, then the same a little farther out, first
 * whole and then shortened, and is left out where every place would overlap a placed label or
 * leave the frame. Each step looks only at a few grid cells, so thousands of names stay cheap.
 * With `dropCrowded` (more categories than could ever be read), a category's name that finds
 * no free place is left out instead, the ones given first taking the room.
 */
export function placeLabels(
  categories: readonly CategorySpot[],
  skills: readonly SkillSpot[],
  measure: (text: string, kind: LabelBox['kind']) => number,
  frame: { width: number; height: number },
  reserved: readonly LabelBox[] = [],
  dropCrowded = false,
): LabelBox[] {
  const placed: LabelBox[] = [];
  const taken = new Occupied();
  for (const r of reserved) taken.add(r);
  for (const c of categories) {
    const box = categoryBox(c, measure, taken, frame, dropCrowded);
    if (!box) continue;
    taken.add(box);
    placed.push(box);
  }
  const done = new Set<number>();
  for (const textOf of [(s: SkillSpot) => s.text, (s: SkillSpot) => s.short]) {
    const widths = skills.map((s) => {
      const text = textOf(s);
      return text === undefined ? 0 : measure(text, 'skill') + LABEL_PADDING;
    });
    for (const out of FARTHER)
      skills.forEach((s, i) => {
        const text = textOf(s);
        if (done.has(i) || text === undefined) return;
        const box = freeBox(s, text, out, widths[i] ?? 0, LABEL_HEIGHT.skill, taken, frame);
        if (!box) return;
        done.add(i);
        taken.add(box);
        placed.push(box);
      });
  }
  return placed;
}
