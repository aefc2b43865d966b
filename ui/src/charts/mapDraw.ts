// Drawing the skill map: on a canvas for the screen and the PNG picture, and as SVG text for
// the SVG picture. Only what the frame shows is drawn; the view (pan and zoom) comes from
// the gestures module, the positions from the layout.
import type { View } from '../gestures/panZoom';
import { visibleBox } from '../gestures/panZoom';
import { paletteColor } from '../skillScale';
import type { LabelBox } from './mapLabels';
import {
  CATEGORY_RADIUS,
  CENTRE_RADIUS,
  type MapLayout,
  PROGRESS_RADIUS,
  ringPaths,
  type SkillNode,
} from './mapLayout';

// Neutral greys with transparency read on both themes' backgrounds.
const LINE = 'rgba(128, 128, 128, 0.35)';
const TRACK = 'rgba(128, 128, 128, 0.5)';
const CENTRE = paletteColor(0);
/** Below this many pixels a node's rings are not told apart: only its disc is drawn. */
const RINGS_FROM_PX = 3;
/** Below this many pixels across a progress ring, a category's skills are one band, not a mark each. */
const NODES_FROM_PX = 2;
/** A circle smaller than this many pixels is drawn as a square, far cheaper to fill. */
const ROUND_FROM_PX = 1.5;

/** Adds a circle to the path, or where it is too small to look round, its square. */
function spot(ctx: CanvasRenderingContext2D, x: number, y: number, r: number, k: number) {
  if (r * k < ROUND_FROM_PX) {
    ctx.rect(x - r, y - r, 2 * r, 2 * r);
    return;
  }
  ctx.moveTo(x + r, y);
  ctx.arc(x, y, r, 0, 2 * Math.PI);
}

export interface Frame {
  width: number;
  height: number;
}

/** The nodes whose frame (progress ring) the frame shows, at least partly. */
export function nodesInView(nodes: readonly SkillNode[], view: View, frame: Frame): SkillNode[] {
  const box = visibleBox(view, frame.width, frame.height);
  const r = PROGRESS_RADIUS;
  return nodes.filter(
    (n) =>
      n.x + r >= box.x && n.x - r <= box.x + box.width && n.y + r >= box.y && n.y - r <= box.y + box.height,
  );
}

/** The items grouped by their drawn colour, in the order each colour first appears. */
function byColor<T>(items: readonly T[], idOf: (item: T) => string, colorOf: (id: string) => string) {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const color = colorOf(idOf(item));
    const group = groups.get(color);
    if (group) group.push(item);
    else groups.set(color, [item]);
  }
  return groups;
}

function circles(
  ctx: CanvasRenderingContext2D,
  nodes: readonly SkillNode[],
  radius: (n: SkillNode) => number,
) {
  ctx.beginPath();
  for (const n of nodes) {
    const r = radius(n);
    ctx.moveTo(n.x + r, n.y);
    ctx.arc(n.x, n.y, r, 0, 2 * Math.PI);
  }
}

/**
 * The far zoom, where a skill's node is under a pixel or two: each category's skills as one
 * band over its rings, so the cost follows the categories in view, not the skills.
 */
function drawBands(
  ctx: CanvasRenderingContext2D,
  layout: MapLayout,
  colorOf: (categoryId: string) => string,
  view: View,
  frame: Frame,
): void {
  const box = visibleBox(view, frame.width, frame.height);
  const shown = layout.clusters.filter(
    (c) =>
      c.skillCount > 0 &&
      c.x + c.band[1] >= box.x &&
      c.x - c.band[1] <= box.x + box.width &&
      c.y + c.band[1] >= box.y &&
      c.y - c.band[1] <= box.y + box.height,
  );
  ctx.globalAlpha = 0.55;
  for (const [color, clusters] of byColor(shown, (c) => c.category.id, colorOf)) {
    ctx.beginPath();
    for (const { x, y, band } of clusters) {
      const [inner, outer] = band;
      spot(ctx, x, y, outer, view.k);
      if (inner * view.k >= ROUND_FROM_PX) {
        // Drawn the other way round, the inner circle is a hole.
        ctx.moveTo(x + inner, y);
        ctx.arc(x, y, inner, 0, 2 * Math.PI, true);
      }
    }
    ctx.fillStyle = color;
    ctx.fill();
  }
  ctx.globalAlpha = 1;
}

/**
 * Draws the map as `view` shows it onto a context already scaled to CSS pixels. `colorOf`
 * gives a category's drawn colour; nodes arrive grouped by category.
 */
export function drawMap(
  ctx: CanvasRenderingContext2D,
  layout: MapLayout,
  byCategory: ReadonlyMap<string, readonly SkillNode[]>,
  colorOf: (categoryId: string) => string,
  view: View,
  frame: Frame,
  centreText: string,
  font: string,
): void {
  ctx.save();
  ctx.transform(view.k, 0, 0, view.k, view.x, view.y);
  ctx.lineCap = 'round';

  ctx.beginPath();
  for (const c of layout.clusters) {
    ctx.moveTo(0, 0);
    ctx.lineTo(c.x, c.y);
  }
  ctx.strokeStyle = LINE;
  ctx.lineWidth = 2;
  ctx.stroke();

  ctx.beginPath();
  ctx.arc(0, 0, CENTRE_RADIUS, 0, 2 * Math.PI);
  ctx.fillStyle = CENTRE;
  ctx.fill();
  ctx.fillStyle = '#fff';
  ctx.font = `700 13px ${font}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(centreText, 0, 0);

  // One path per colour: thousands of categories are a few fills, not thousands.
  for (const [color, clusters] of byColor(layout.clusters, (c) => c.category.id, colorOf)) {
    ctx.fillStyle = color;
    ctx.strokeStyle = color;
    ctx.globalAlpha = 0.07;
    ctx.beginPath();
    for (const c of clusters) spot(ctx, c.x, c.y, c.radius, view.k);
    ctx.fill();
    ctx.globalAlpha = 0.25;
    ctx.beginPath();
    for (const c of clusters) spot(ctx, c.x, c.y, CATEGORY_RADIUS, view.k);
    ctx.fill();
    ctx.globalAlpha = 1;
    ctx.lineWidth = 2;
    ctx.stroke();
  }

  if (2 * PROGRESS_RADIUS * view.k < NODES_FROM_PX) {
    drawBands(ctx, layout, colorOf, view, frame);
    ctx.restore();
    return;
  }
  const rings = PROGRESS_RADIUS * view.k >= RINGS_FROM_PX;
  const shown = new Map<string, SkillNode[]>();
  for (const [categoryId, all] of byCategory) {
    const nodes = nodesInView(all, view, frame);
    if (nodes.length === 0) continue;
    const color = colorOf(categoryId);
    const same = shown.get(color);
    if (same) for (const n of nodes) same.push(n);
    else shown.set(color, nodes);
  }
  for (const [color, nodes] of shown) {
    if (rings) {
      circles(ctx, nodes, () => PROGRESS_RADIUS);
      ctx.strokeStyle = TRACK;
      ctx.lineWidth = 2;
      ctx.stroke();
    }
    circles(ctx, nodes, (n) => n.radius);
    ctx.fillStyle = color;
    ctx.fill();
    if (!rings) continue;
    const { progress, target } = ringPaths(nodes);
    ctx.strokeStyle = color;
    ctx.globalAlpha = 0.45;
    ctx.lineWidth = 1.5;
    ctx.stroke(new Path2D(target));
    ctx.globalAlpha = 1;
    ctx.lineWidth = 2.5;
    ctx.stroke(new Path2D(progress));
  }
  ctx.restore();
}

/** The labels as the screen shows them, for a picture: a box in the background colour, the text on it. */
export function drawLabels(
  ctx: CanvasRenderingContext2D,
  labels: readonly LabelBox[],
  colors: { text: string; background: string; font: string },
): void {
  ctx.save();
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  for (const l of labels) {
    ctx.fillStyle = colors.background;
    ctx.fillRect(l.x, l.y, l.width, l.height);
    ctx.fillStyle = colors.text;
    ctx.font = `${l.kind === 'category' ? '700 13px' : '12px'} ${colors.font}`;
    ctx.fillText(l.text, l.x + l.width / 2, l.y + l.height / 2);
  }
  ctx.restore();
}

const escapeXml = (text: string) =>
  text.replace(
    /[&<>"']/g,
    (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' })[c] ?? c,
  );

const n1 = (v: number) => String(Math.round(v * 10) / 10);

/** The same picture as an SVG document of the frame's size. */
export function mapSvg(
  layout: MapLayout,
  byCategory: ReadonlyMap<string, readonly SkillNode[]>,
  colorOf: (categoryId: string) => string,
  view: View,
  frame: Frame,
  labels: readonly LabelBox[],
  colors: { text: string; background: string; font: string },
  centreText: string,
): string {
  const out: string[] = [];
  const { width, height } = frame;
  out.push(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`,
    `<rect width="${width}" height="${height}" fill="${escapeXml(colors.background)}"/>`,
    `<g transform="translate(${n1(view.x)} ${n1(view.y)}) scale(${view.k})" stroke-linecap="round">`,
  );
  for (const c of layout.clusters)
    out.push(`<line x1="0" y1="0" x2="${n1(c.x)}" y2="${n1(c.y)}" stroke="${LINE}" stroke-width="2"/>`);
  out.push(
    `<circle r="${CENTRE_RADIUS}" fill="${CENTRE}"/>`,
    `<text text-anchor="middle" dominant-baseline="central" font-size="13" font-weight="700" font-family="${escapeXml(colors.font)}" fill="#fff">${escapeXml(centreText)}</text>`,
  );
  for (const c of layout.clusters) {
    const color = escapeXml(colorOf(c.category.id));
    out.push(
      `<circle cx="${n1(c.x)}" cy="${n1(c.y)}" r="${n1(c.radius)}" fill="${color}" fill-opacity="0.07"/>`,
      `<circle cx="${n1(c.x)}" cy="${n1(c.y)}" r="${CATEGORY_RADIUS}" fill="${color}" fill-opacity="0.25" stroke="${color}" stroke-width="2"/>`,
    );
  }
  for (const [categoryId, all] of byCategory) {
    const nodes = nodesInView(all, view, frame);
    if (nodes.length === 0) continue;
    const color = escapeXml(colorOf(categoryId));
    for (const n of nodes)
      out.push(
        `<circle cx="${n1(n.x)}" cy="${n1(n.y)}" r="${PROGRESS_RADIUS}" fill="none" stroke="${TRACK}" stroke-width="2"/>`,
        `<circle cx="${n1(n.x)}" cy="${n1(n.y)}" r="${n1(n.radius)}" fill="${color}"/>`,
      );
    const { progress, target } = ringPaths(nodes);
    out.push(
      `<path d="${target}" fill="none" stroke="${color}" stroke-opacity="0.45" stroke-width="1.5"/>`,
      `<path d="${progress}" fill="none" stroke="${color}" stroke-width="2.5"/>`,
    );
  }
  out.push('</g>');
  const font = escapeXml(colors.font);
  for (const l of labels) {
    const size = l.kind === 'category' ? 'font-size="13" font-weight="700"' : 'font-size="12"';
    out.push(
      `<rect x="${l.x}" y="${l.y}" width="${l.width}" height="${l.height}" fill="${escapeXml(colors.background)}"/>`,
      `<text x="${n1(l.x + l.width / 2)}" y="${n1(l.y + l.height / 2)}" text-anchor="middle" dominant-baseline="central" ${size} font-family="${font}" fill="${escapeXml(colors.text)}">${escapeXml(l.text)}</text>`,
    );
  }
  out.push('</svg>');
  return out.join('\n');
}
