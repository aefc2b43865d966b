// Where the skill map draws things: the centre, one cluster per category on a circle
// around it, and each category's skills on rings around the category's own node.
// Positions are in map units; the view fits the returned bounds to the window.
import type { Skill, SkillCategory } from '../types';
import { DEFAULT_SCALE } from '../skillScale';
import { clamp } from './scale';

export const CENTRE_RADIUS = 30;
export const CATEGORY_RADIUS = 22;
/** Radius of the progress ring, which frames every skill node. */
export const PROGRESS_RADIUS = 15;
/** Between the centres of neighbours on one ring, and between two rings (room for a label). */
const ALONG_RING = 34;
const ACROSS_RINGS = 44;
const FIRST_RING = CATEGORY_RADIUS + 24;
const LABEL_OFFSET = PROGRESS_RADIUS + (ACROSS_RINGS - 2 * PROGRESS_RADIUS) / 2;
/** Free space between two clusters, and between a cluster and the centre. */
const CLUSTER_GAP = 24;
const MARGIN = 24;

/** A skill's level drawn as its disc's radius: level 0 or less is the smallest, the scale's top
 *  or more the largest. */
export function levelRadius(level: number, scale: number = DEFAULT_SCALE): number {
  return 4 + (8 / scale) * clamp(level, 0, scale);
}

export interface SkillNode {
  skill: Skill;
  x: number;
  y: number;
  /** Disc for the level. */
  radius: number;
  /** Faint ring for the target level. */
  targetRadius: number;
  /** Share of the progress ring drawn, 0 to 100. */
  progress: number;
  /** Where the name goes, from the node's centre: away from its category, into the gap between rings. */
  labelDx: number;
  labelDy: number;
}

export interface Cluster {
  category: SkillCategory;
  x: number;
  y: number;
  /** Everything of the cluster lies within this distance of its centre. */
  radius: number;
  skillCount: number;
  /** From inside its first ring of skills to outside its last (both 0 without skills). */
  band: [number, number];
}

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface MapLayout {
  clusters: Cluster[];
  nodes: SkillNode[];
  bounds: Bounds;
}

/** How many skills each ring around a category holds, inner ring first, for `count` skills. */
export function ringCounts(count: number): number[] {
  const capacities: number[] = [];
  let room = 0;
  for (let k = 0; room < count; k += 1) {
    const capacity = Math.floor((2 * Math.PI * ringRadius(k)) / ALONG_RING);
    capacities.push(capacity);
    room += capacity;
  }
  // Spread over the rings by their size, so the outer ring is not left with a stray few.
  const counts = capacities.map((c) => Math.floor((count * c) / room));
  let left = count - counts.reduce((a, b) => a + b, 0);
  for (let k = 0; left > 0; k = (k + 1) % counts.length) {
    if ((counts[k] ?? 0) < (capacities[k] ?? 0)) {
      counts[k] = (counts[k] ?? 0) + 1;
      left -= 1;
    }
  }
  return counts;
}

function ringRadius(k: number): number {
  return FIRST_RING + ACROSS_RINGS * k;
}

function skillBand(count: number): [number, number] {
  const rings = ringCounts(count).length;
  return rings === 0 ? [0, 0] : [FIRST_RING - PROGRESS_RADIUS, ringRadius(rings - 1) + PROGRESS_RADIUS];
}

function clusterRadius(count: number): number {
  const rings = ringCounts(count).length;
  return rings === 0 ? CATEGORY_RADIUS : ringRadius(rings - 1) + LABEL_OFFSET + 6;
}

/** Angles (radians, clockwise from the top) and the circle's radius for the cluster centres. */
function placeClusters(radii: readonly number[]): { angles: number[]; circle: number } {
  const n = radii.length;
  const weights = radii.map((r) => 2 * r + CLUSTER_GAP);
  const total = weights.reduce((a, b) => a + b, 0);
  const angles: number[] = [];
  let start = 0;
  for (const w of weights) {
    const share = (2 * Math.PI * w) / total;
    angles.push(start + share / 2);
    start += share;
  }
  // Far enough out that no cluster covers the centre and no two neighbours touch.
  let circle = CENTRE_RADIUS + CLUSTER_GAP + Math.max(0, ...radii);
  for (let i = 0; n > 1 && i < n; i += 1) {
    const j = (i + 1) % n;
    let apart = (angles[j] ?? 0) - (angles[i] ?? 0);
    if (apart <= 0) apart += 2 * Math.PI;
    const needed = (radii[i] ?? 0) + (radii[j] ?? 0) + CLUSTER_GAP;
    circle = Math.max(circle, needed / (2 * Math.sin(Math.min(apart, Math.PI) / 2)));
  }
  return { angles, circle };
}

function skillNodes(skills: readonly Skill[], cx: number, cy: number, scale: number): SkillNode[] {
  const nodes: SkillNode[] = [];
  let next = 0;
  ringCounts(skills.length).forEach((count, k) => {
    const r = ringRadius(k);
    // Every other ring turned by half a step, so the rings interleave.
    const offset = k % 2 === 0 ? 0 : Math.PI / count;
    for (let i = 0; i < count; i += 1) {
      const skill = skills[next++];
      if (!skill) return;
      const angle = offset + (2 * Math.PI * i) / count - Math.PI / 2;
      const [cos, sin] = [Math.cos(angle), Math.sin(angle)];
      nodes.push({
        skill,
        x: cx + r * cos,
        y: cy + r * sin,
        radius: levelRadius(skill.level, scale),
        targetRadius: levelRadius(skill.target_level, scale),
        progress: clamp(skill.progress, 0, 100),
        labelDx: LABEL_OFFSET * cos,
        labelDy: LABEL_OFFSET * sin,
      });
    }
  });
  return nodes;
}

/**
 * Lays out the categories in list order clockwise from the top, each with its skills in
 * list order. Skills whose category is not in the list are left out, as in the list view.
 * `aspect` is the window's width over its height: the circle of clusters is stretched to an
 * ellipse of that shape, so a wide window leaves room for names instead of empty sides
 * (stretching only moves clusters apart, never together).
 */
export function layoutMap(
  categories: readonly SkillCategory[],
  skills: readonly Skill[],
  aspect = 1,
  scale: number = DEFAULT_SCALE,
): MapLayout {
  const byCategory = new Map<string, Skill[]>(categories.map((c) => [c.id, []]));
  for (const skill of skills) byCategory.get(skill.category_id)?.push(skill);

  const radii = categories.map((c) => clusterRadius(byCategory.get(c.id)?.length ?? 0));
  const { angles, circle } = placeClusters(radii);
  const clusters: Cluster[] = [];
  const nodes: SkillNode[] = [];
  categories.forEach((category, i) => {
    const angle = (angles[i] ?? 0) - Math.PI / 2;
    const x = circle * Math.max(1, aspect) * Math.cos(angle);
    const y = (circle / Math.min(1, aspect)) * Math.sin(angle);
    const own = byCategory.get(category.id) ?? [];
    clusters.push({
      category,
      x,
      y,
      radius: radii[i] ?? CATEGORY_RADIUS,
      skillCount: own.length,
      band: skillBand(own.length),
    });
    nodes.push(...skillNodes(own, x, y, scale));
  });

  let [left, top, right, bottom] = [-CENTRE_RADIUS, -CENTRE_RADIUS, CENTRE_RADIUS, CENTRE_RADIUS];
  for (const c of clusters) {
    left = Math.min(left, c.x - c.radius);
    top = Math.min(top, c.y - c.radius);
    right = Math.max(right, c.x + c.radius);
    bottom = Math.max(bottom, c.y + c.radius);
  }
  const bounds = {
    x: left - MARGIN,
    y: top - MARGIN,
    width: right - left + 2 * MARGIN,
    height: bottom - top + 2 * MARGIN,
  };
  return { clusters, nodes, bounds };
}

const round = (v: number) => Math.round(v * 10) / 10;

function circlePath(x: number, y: number, r: number): string {
  return `M${round(x - r)} ${round(y)}a${r} ${r} 0 1 0 ${round(2 * r)} 0a${r} ${r} 0 1 0 ${round(-2 * r)} 0`;
}

/**
 * The progress arcs (clockwise from the top) and the target rings of many nodes, each as
 * one path: a few long paths draw far faster than thousands of small circles.
 */
export function ringPaths(nodes: readonly SkillNode[]): { progress: string; target: string } {
  const progress: string[] = [];
  const target: string[] = [];
  const r = PROGRESS_RADIUS;
  for (const n of nodes) {
    target.push(circlePath(n.x, n.y, n.targetRadius));
    if (n.progress >= 100) progress.push(circlePath(n.x, n.y, r));
    else if (n.progress > 0) {
      const turn = (2 * Math.PI * n.progress) / 100;
      const large = turn > Math.PI ? 1 : 0;
      progress.push(
        `M${round(n.x)} ${round(n.y - r)}A${r} ${r} 0 ${large} 1 ${round(n.x + r * Math.sin(turn))} ${round(n.y - r * Math.cos(turn))}`,
      );
    }
  }
  return { progress: progress.join(''), target: target.join('') };
}
