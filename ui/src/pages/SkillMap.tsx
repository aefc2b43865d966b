import { Download, Maximize, ZoomIn, ZoomOut } from 'lucide-preact';
import { Fragment } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import '../../styles/pictures.css';
import { drawLabels, drawMap, type Frame, mapSvg, nodesInView } from '../charts/mapDraw';
import { layerCovers, layerOffset, type LayerPlace, layerPlace } from '../charts/mapLayer';
import { type CategorySpot, type LabelBox, placeLabels, type SkillSpot } from '../charts/mapLabels';
import {
  type Cluster,
  CATEGORY_RADIUS,
  layoutMap,
  PROGRESS_RADIUS,
  type SkillNode,
} from '../charts/mapLayout';
import { clamp } from '../charts/scale';
import { legibleOn, safeColor } from '../color';
import { downloadBlob, timestampedName } from '../download';
import { attachPanZoom, centreOn, fitView, panBy, type View, zoomAround } from '../gestures/panZoom';
import { t as text, useT } from '../i18n';
import { levelName } from '../skillScale';
import { usePageStore } from '../store';
import type { Skill, SkillCategory } from '../types';

export type TreeView = 'list' | 'map';

/** The list/map switch of the skill tree page (texts view.list and view.map). */
export function ViewSwitch({ value, onChange }: { value: TreeView; onChange(view: TreeView): void }) {
  const t = useT();
  const option = (view: TreeView, label: string) => (
    <button
      type="button"
      class={value === view ? 'view-option active' : 'view-option'}
      aria-pressed={value === view}
      onClick={() => onChange(view)}
    >
      {label}
    </button>
  );
  return (
    <div class="view-switch" role="group" aria-label={t('view.label')}>
      {option('list', t('view.list'))}
      {option('map', t('view.map'))}
    </div>
  );
}

/** Zooming out stops at half the fitted size, zooming in once a map unit is this many pixels. */
const MAX_PIXELS = 4;
/** Skill names show once neighbours on a ring are this many pixels apart. */
const NAMES_FROM_PX = 10;
/** At most this many names are tried at once; more would not fit anyway. */
const MAX_NAMED = 1500;
/** Up to this many skills every node is a keyboard stop; beyond it, those of the focused category. */
const ALL_NODES_UP_TO = 400;
const ALONG_RING = 34;
/** After the last pan or zoom step, the names are placed anew after this long. */
const SETTLE_MS = 120;
/** Up to this many categories every one is named and is a keyboard stop; beyond, those named. */
const EVERY_CATEGORY_UP_TO = 200;
/** Beyond EVERY_CATEGORY_UP_TO, the names of at most this many categories in view are tried, largest first. */
const MAX_NAMED_CATEGORIES = 300;
/** While a zoom runs, the last drawing is scaled until it is this far from its own scale. */
const SCALED_AT_MOST = 2;

/** The clusters whose node the frame shows, those with the most skills first. */
function largestInView(clusters: readonly Cluster[], view: View, frame: Frame): Cluster[] {
  const shown = clusters.filter((c) => {
    const [x, y] = [view.k * c.x + view.x, view.k * c.y + view.y];
    return x >= 0 && y >= 0 && x <= frame.width && y <= frame.height;
  });
  // Stable: among equals, list order.
  return shown.sort((a, b) => b.skillCount - a.skillCount).slice(0, MAX_NAMED_CATEGORIES);
}

function skillTitle(skill: Skill, scale: number): string {
  const name = levelName(skill.level, scale);
  return text('map.skill', {
    name: skill.name,
    level: skill.level,
    levelName: name ? text('map.levelName', { name }) : '',
    progress: skill.progress,
    target: skill.target_level,
  });
}

function shortName(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length > max ? `${chars.slice(0, max - 1).join('')}…` : text;
}

function categoryText(category: SkillCategory, max = Infinity): string {
  return `${category.icon} ${shortName(category.name, max)}`.trim();
}

/** The theme's colours and font as the style sheet has them now, for pictures and measuring. */
function themeOf(element: Element) {
  const style = getComputedStyle(element);
  return {
    text: style.getPropertyValue('--text-primary').trim() || '#1d1d1f',
    background: style.getPropertyValue('--bg-secondary').trim() || '#f5f5f7',
    font: style.fontFamily || 'sans-serif',
  };
}

let measureContext: CanvasRenderingContext2D | null | undefined;
let measureFont = '';
function context(): CanvasRenderingContext2D | null {
  if (measureContext === undefined) measureContext = document.createElement('canvas').getContext('2d');
  return measureContext;
}

// Thousands of categories share a few colours: each is read once.
const hexOf = new Map<string, string>();
/** A plain CSS colour as #rrggbb, as the canvas reads it (a named colour too). */
function asHex(color: string): string {
  const known = hexOf.get(color);
  if (known !== undefined) return known;
  const ctx = context();
  if (!ctx) return color;
  ctx.fillStyle = '#000000';
  ctx.fillStyle = color;
  const hex = typeof ctx.fillStyle === 'string' ? ctx.fillStyle : color;
  hexOf.set(color, hex);
  return hex;
}

function textWidth(text: string, kind: LabelBox['kind'], font: string): number {
  const ctx = context();
  if (!ctx) return text.length * 12;
  // Setting the font parses it, each time: only when it changes.
  const wanted = `${kind === 'category' ? '700 13px' : '12px'} ${font}`;
  if (measureFont !== wanted) ctx.font = measureFont = wanted;
  return ctx.measureText(text).width;
}

interface SkillMapProps {
  categories: readonly SkillCategory[];
  skills: readonly Skill[];
  /** Opens the skill dialog, as the list's pencil does. */
  onEdit(skill: Skill): void;
}

export function SkillMap({ categories, skills, onEdit }: SkillMapProps) {
  const t = useT();
  const centreText = t('nav.skills');
  const [frame, setFrame] = useState<Frame>({ width: 0, height: 0 });
  // Rounded, so resizing the window lays the map out anew only at a few steps.
  const aspect = frame.height > 0 ? clamp(Math.round((10 * frame.width) / frame.height) / 10, 0.5, 2) : 1;
  const scale = usePageStore((s) => s.levelScale);
  const layout = useMemo(
    () => layoutMap(categories, skills, aspect, scale),
    [categories, skills, aspect, scale],
  );
  const byCategory = useMemo(() => {
    const groups = new Map<string, SkillNode[]>();
    for (const n of layout.nodes) {
      const group = groups.get(n.skill.category_id);
      if (group) group.push(n);
      else groups.set(n.skill.category_id, [n]);
    }
    return groups;
  }, [layout]);
  // The map's background as the theme has it when the map is laid out; every category's
  // colour is made to stand out from it (3:1) before it is drawn.
  const [background, setBackground] = useState('#f5f5f7');
  const colors = useMemo(() => {
    const legible = new Map<string, string>();
    const of = (color: string) => {
      let shown = legible.get(color);
      if (shown === undefined) legible.set(color, (shown = legibleOn(asHex(safeColor(color)), background)));
      return shown;
    };
    return new Map(categories.map((c) => [c.id, of(c.color)]));
  }, [categories, background]);
  const colorOf = (id: string) => colors.get(id) ?? safeColor('');

  const frameRef = useRef<HTMLDivElement>(null);
  const toolsRef = useRef<HTMLDivElement>(null);
  // The toolbar's box in the frame's pixels, with a little room below it.
  const toolsBox = (): LabelBox => {
    const tools = toolsRef.current?.getBoundingClientRect();
    const outer = frameRef.current?.getBoundingClientRect();
    const box = { key: 'tools', text: '', kind: 'category' as const, x: 0, y: 0, width: 0, height: 0 };
    if (!tools || !outer || tools.width === 0) return box;
    return {
      ...box,
      x: tools.left - outer.left,
      y: 0,
      width: tools.width,
      height: tools.bottom - outer.top + 4,
    };
  };
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const nodesRef = useRef<HTMLDivElement>(null);
  const labelsRef = useRef<HTMLDivElement>(null);
  const view = useRef<View>({ k: 1, x: 0, y: 0 });
  const fitted = useRef<View>({ k: 1, x: 0, y: 0 });
  const [labels, setLabels] = useState<{ at: View; boxes: LabelBox[] }>({ at: view.current, boxes: [] });
  const [active, setActive] = useState<string | null>(null);
  const everyNode = layout.nodes.length <= ALL_NODES_UP_TO;
  const everyCategory = layout.clusters.length <= EVERY_CATEGORY_UP_TO;

  const place = () => {
    const element = frameRef.current;
    if (!element || frame.width === 0) return;
    const v = view.current;
    const font = themeOf(element).font;
    const clusters = everyCategory ? layout.clusters : largestInView(layout.clusters, v, frame);
    const spots: CategorySpot[] = clusters.map((c) => ({
      key: c.category.id,
      text: categoryText(c.category),
      short: categoryText(c.category, 10),
      x: v.k * c.x + v.x,
      y: v.k * c.y + v.y,
    }));
    let named: SkillSpot[] = [];
    if (v.k * ALONG_RING >= NAMES_FROM_PX) {
      const shown = nodesInView(layout.nodes, v, frame);
      if (shown.length <= MAX_NAMED)
        named = shown.map((n) => {
          const length = Math.hypot(n.labelDx, n.labelDy) || 1;
          return {
            key: n.skill.id,
            text: n.skill.name,
            short: shortName(n.skill.name, 8),
            x: v.k * n.x + v.x,
            y: v.k * n.y + v.y,
            radius: PROGRESS_RADIUS * v.k,
            dx: n.labelDx / length,
            dy: n.labelDy / length,
          };
        });
    }
    setLabels({
      at: v,
      boxes: placeLabels(
        spots,
        named,
        (text, kind) => textWidth(text, kind, font),
        frame,
        [toolsBox()],
        !everyCategory,
      ),
    });
  };

  // One drawing per frame, however many gesture steps came in it.
  const pending = useRef({ frame: 0, settle: 0 as ReturnType<typeof setTimeout> | 0 });
  // The drawing as a bitmap, for what it was drawn from: a pan only moves it (see mapLayer).
  const drawing = useRef<{ place: LayerPlace; bitmap: HTMLCanvasElement; source: object } | null>(null);
  const source = useMemo(() => ({}), [layout, byCategory, colors, frame, centreText]);
  const zooming = useRef(false);
  const drawLayer = (ratio: number) => {
    const place = layerPlace(view.current, frame, layout.bounds);
    const bitmap = drawing.current?.bitmap ?? document.createElement('canvas');
    bitmap.width = Math.max(1, Math.ceil(place.width * ratio));
    bitmap.height = Math.max(1, Math.ceil(place.height * ratio));
    const ctx = bitmap.getContext('2d');
    if (ctx) {
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      const at = { k: place.k, x: place.originX, y: place.originY };
      drawMap(ctx, layout, byCategory, colorOf, at, place, centreText, font.current);
    }
    drawing.current = { place, bitmap, source };
    return drawing.current;
  };
  const paint = () => {
    pending.current.frame = 0;
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx || frame.width === 0) return;
    const ratio = window.devicePixelRatio || 1;
    const v = view.current;
    let drawn = drawing.current?.source === source ? drawing.current : null;
    const scale = drawn ? v.k / drawn.place.k : 1;
    const scaled = zooming.current && scale !== 1 && scale <= SCALED_AT_MOST && scale >= 1 / SCALED_AT_MOST;
    if (!drawn || (!scaled && !layerCovers(drawn.place, v, frame, layout.bounds))) drawn = drawLayer(ratio);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    const { place, bitmap } = drawn;
    if (place.k === v.k) {
      const [left, top] = layerOffset(place, v);
      ctx.drawImage(bitmap, left * ratio, top * ratio);
    } else {
      // A zoom under way: the last drawing scaled, until the zoom settles and it is drawn anew.
      const s = v.k / place.k;
      const [left, top] = [v.x - place.originX * s, v.y - place.originY * s];
      ctx.drawImage(bitmap, left * ratio, top * ratio, bitmap.width * s, bitmap.height * s);
    }
    const { k, x, y } = v;
    nodesRef.current?.style.setProperty('transform', `translate(${x}px, ${y}px) scale(${k})`);
    // Names move with a pan as they are; after a zoom they wait until it settles.
    const at = labelsAt.current;
    const layer = labelsRef.current;
    if (layer) {
      layer.style.transform = `translate(${x - at.x}px, ${y - at.y}px)`;
      layer.style.visibility = k === at.k ? '' : 'hidden';
    }
  };
  const font = useRef('sans-serif');
  const labelsAt = useRef(labels.at);
  labelsAt.current = labels.at;
  const redraw = (settled: boolean) => {
    if (pending.current.frame === 0) pending.current.frame = requestAnimationFrame(paint);
    clearTimeout(pending.current.settle);
    zooming.current = !settled;
    pending.current.settle = settled ? 0 : setTimeout(settle, SETTLE_MS);
    if (settled) place();
  };
  // New names bring a paint, which draws the map sharp at the scale the zoom stopped at.
  const settle = () => {
    zooming.current = false;
    place();
  };
  const setView = (next: View, settled = false) => {
    view.current = next;
    redraw(settled);
  };

  // The frame's size, and the fitted view for it.
  useLayoutEffect(() => {
    const element = frameRef.current;
    if (!element) return;
    const measure = () => setFrame({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);

  const limits = () => [fitted.current.k / 2, Math.max(fitted.current.k, MAX_PIXELS)] as const;

  // A new layout or frame size starts from the fitted view.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || frame.width === 0) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(frame.width * ratio);
    canvas.height = Math.round(frame.height * ratio);
    const theme = themeOf(canvas);
    font.current = theme.font;
    setBackground(asHex(theme.background));
    // The fitted map starts below the toolbar, which would cover its top nodes.
    fitted.current = fitView(layout.bounds, frame.width, frame.height, 0, toolsBox().height);
    view.current = fitted.current;
    paint();
    // The names in a task of their own: with thousands of categories, drawing and naming in
    // one would hold the page for longer than either.
    clearTimeout(pending.current.settle);
    pending.current.settle = setTimeout(settle, 0);
  }, [layout, frame]);

  // Drawn already; after new names the layer is back in place, after new colours redrawn.
  useLayoutEffect(() => {
    if (pending.current.frame === 0) paint();
  }, [labels, colors]);

  // Attached once; the handlers reach this drawing's state through the ref.
  const gestures = useRef({ setView, redraw, limits });
  gestures.current = { setView, redraw, limits };
  useEffect(() => {
    const element = frameRef.current;
    if (!element) return;
    const now = () => gestures.current;
    return attachPanZoom(element, {
      pan: (dx, dy) => now().setView(panBy(view.current, dx, dy)),
      zoom: (factor, x, y) => now().setView(zoomAround(view.current, factor, x, y, ...now().limits())),
      settle: () => now().redraw(true),
    });
  }, []);
  useEffect(
    () => () => {
      cancelAnimationFrame(pending.current.frame);
      clearTimeout(pending.current.settle);
    },
    [],
  );

  const byId = useMemo(() => new Map(layout.nodes.map((n) => [n.skill.id, n])), [layout]);

  // A click on the canvas itself (where no node is a keyboard stop): the node under it.
  const onCanvasClick = (e: MouseEvent) => {
    const box = frameRef.current?.getBoundingClientRect();
    if (!box) return;
    const { k, x, y } = view.current;
    const px = (e.clientX - box.left - x) / k;
    const py = (e.clientY - box.top - y) / k;
    let best: SkillNode | null = null;
    let bestDistance = PROGRESS_RADIUS;
    for (const n of layout.nodes) {
      const d = Math.hypot(n.x - px, n.y - py);
      if (d <= bestDistance) [best, bestDistance] = [n, d];
    }
    if (best) onEdit(best.skill);
  };

  // A node reached by Tab outside the visible part is brought to the middle.
  const onFocusIn = (e: FocusEvent) => {
    // The browser scrolls the frame to show the focused node; the view does that here, so the
    // frame itself never stays scrolled (its nodes would be drawn off their places).
    const outerFrame = frameRef.current;
    if (outerFrame) {
      outerFrame.scrollTop = 0;
      outerFrame.scrollLeft = 0;
    }
    const target = e.target as HTMLElement | null;
    const id = target?.dataset?.skillId ?? target?.dataset?.categoryId;
    if (!target || !id) return;
    const categoryId = target.dataset.categoryId ?? byId.get(id)?.skill.category_id ?? null;
    if (!everyNode) setActive(categoryId);
    const box = target.getBoundingClientRect();
    const outer = frameRef.current?.getBoundingClientRect();
    if (!outer) return;
    if (
      box.left >= outer.left &&
      box.right <= outer.right &&
      box.top >= outer.top &&
      box.bottom <= outer.bottom
    )
      return;
    const point = target.dataset.skillId ? byId.get(id) : layout.clusters.find((c) => c.category.id === id);
    if (point) setView(centreOn(view.current, point.x, point.y, frame.width / 2, frame.height / 2), true);
  };

  const middle = (): [number, number] => [frame.width / 2, frame.height / 2];
  const zoomButton = (factor: number) =>
    setView(zoomAround(view.current, factor, ...middle(), ...limits()), true);
  const fit = () => setView(fitted.current, true);

  const exportPicture = (kind: 'png' | 'svg') => {
    const element = frameRef.current;
    if (!element || frame.width === 0) return;
    const theme = themeOf(element);
    const name = timestampedName('skill-map', kind);
    if (kind === 'svg') {
      const text = mapSvg(layout, byCategory, colorOf, view.current, frame, labels.boxes, theme, centreText);
      downloadBlob(new Blob([text], { type: 'image/svg+xml' }), name);
      return;
    }
    const ratio = window.devicePixelRatio || 1;
    const picture = document.createElement('canvas');
    picture.width = Math.round(frame.width * ratio);
    picture.height = Math.round(frame.height * ratio);
    const ctx = picture.getContext('2d');
    if (!ctx) return;
    ctx.scale(ratio, ratio);
    ctx.fillStyle = theme.background;
    ctx.fillRect(0, 0, frame.width, frame.height);
    drawMap(ctx, layout, byCategory, colorOf, view.current, frame, centreText, theme.font);
    drawLabels(ctx, labels.boxes, theme);
    picture.toBlob((blob) => blob && downloadBlob(blob, name), 'image/png');
  };

  const stop = (n: SkillNode) => {
    const title = skillTitle(n.skill, scale);
    return (
      <button
        key={n.skill.id}
        type="button"
        class="map-node"
        data-skill-id={n.skill.id}
        aria-label={title}
        title={title}
        style={{ left: `${n.x - PROGRESS_RADIUS}px`, top: `${n.y - PROGRESS_RADIUS}px` }}
        onClick={() => onEdit(n.skill)}
      />
    );
  };

  const { clusters, nodes } = layout;
  // With very many categories, the stops are those named on screen (and the one focused).
  const stops = useMemo(() => {
    if (everyCategory) return clusters;
    const named = new Set(labels.boxes.filter((b) => b.kind === 'category').map((b) => b.key));
    return clusters.filter((c) => named.has(c.category.id) || c.category.id === active);
  }, [clusters, labels, active, everyCategory]);
  return (
    <div class="map-frame-wrap">
      <div ref={toolsRef} class="map-tools">
        <button type="button" class="map-tool map-export" onClick={() => exportPicture('png')}>
          <Download size={16} />
          {t('map.exportPng')}
        </button>
        <button type="button" class="map-tool map-export" onClick={() => exportPicture('svg')}>
          {t('map.exportSvg')}
        </button>
        <button type="button" class="map-tool" aria-label={t('map.zoomIn')} onClick={() => zoomButton(1.4)}>
          <ZoomIn size={16} />
        </button>
        <button
          type="button"
          class="map-tool"
          aria-label={t('map.zoomOut')}
          onClick={() => zoomButton(1 / 1.4)}
        >
          <ZoomOut size={16} />
        </button>
        <button type="button" class="map-tool" aria-label={t('map.fit')} onClick={fit}>
          <Maximize size={16} />
        </button>
      </div>
      <div
        ref={frameRef}
        class="map-frame skill-map"
        role="group"
        aria-label={t('map.label', { categories: clusters.length, skills: nodes.length })}
        onFocusIn={onFocusIn}
        onScroll={(e) => {
          e.currentTarget.scrollTop = 0;
          e.currentTarget.scrollLeft = 0;
        }}
      >
        <canvas ref={canvasRef} class="map-canvas" aria-hidden="true" onClick={onCanvasClick} />
        <div ref={nodesRef} class="map-nodes">
          {everyNode
            ? nodes.map(stop)
            : stops.map((c) => (
                <Fragment key={c.category.id}>
                  <button
                    type="button"
                    class="map-node map-category"
                    data-category-id={c.category.id}
                    aria-label={t('map.category', { name: c.category.name, count: c.skillCount })}
                    aria-expanded={active === c.category.id}
                    style={{ left: `${c.x - CATEGORY_RADIUS}px`, top: `${c.y - CATEGORY_RADIUS}px` }}
                  />
                  {active === c.category.id && byCategory.get(c.category.id)?.map(stop)}
                </Fragment>
              ))}
        </div>
        <div ref={labelsRef} class="map-labels" aria-hidden="true">
          {labels.boxes.map((l) => (
            <span
              key={`${l.kind}:${l.key}`}
              class={l.kind === 'category' ? 'map-label map-category-label' : 'map-label'}
              style={{ left: `${l.x}px`, top: `${l.y}px`, width: `${l.width}px`, height: `${l.height}px` }}
            >
              {l.text}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}
