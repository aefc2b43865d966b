// Where the skill map writes names, in screen pixels: every category's name on its node,
// then each visible skill's name beside its node where it overlaps nothing already placed.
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
  x: number;
  y: number;
}

export interface SkillSpot {
  key: string;
  text: string;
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
  out: number,
  width: number,
  height: number,
  taken: Occupied,
  frame: { width: number; height: number },
): LabelBox | null {
  const tries: readonly [number, number][] = [[s.dx, s.dy], ...AROUND];
  for (const [dx, dy] of tries) {
    const [x, y] = besideNode(s, dx, dy, width, height, out * height);
    const box = whole({ key: s.key, text: s.text, kind: 'skill', x, y, width, height });
    if (inside(box, frame.width, frame.height) && !taken.overlaps(box)) return box;
  }
  return null;
}

/**
 * Places the labels. Categories come first and keep their place (a category's name is never
 * dropped for a skill's); a skill's name tries outwards, then around the node, then the same
 * a little farther out, and is left out where every place would overlap a placed label or
 * leave the frame. Each step looks only at a few grid cells, so thousands of names stay cheap.
 */
export function placeLabels(
  categories: readonly CategorySpot[],
  skills: readonly SkillSpot[],
  measure: (text: string, kind: LabelBox['kind']) => number,
  frame: { width: number; height: number },
): LabelBox[] {
  const placed: LabelBox[] = [];
  const taken = new Occupied();
  for (const c of categories) {
    const width = measure(c.text, 'category') + LABEL_PADDING;
    const height = LABEL_HEIGHT.category;
    const box = whole({
      key: c.key,
      text: c.text,
      kind: 'category',
      x: c.x - width / 2,
      y: c.y - height / 2,
      width,
      height,
    });
    if (taken.overlaps(box)) continue;
    taken.add(box);
    placed.push(box);
  }
  const widths = skills.map((s) => measure(s.text, 'skill') + LABEL_PADDING);
  const done = new Set<number>();
  for (const out of FARTHER)
    skills.forEach((s, i) => {
      if (done.has(i)) return;
      const box = freeBox(s, out, widths[i] ?? 0, LABEL_HEIGHT.skill, taken, frame);
      if (!box) return;
      done.add(i);
      taken.add(box);
      placed.push(box);
    });
  return placed;
}
