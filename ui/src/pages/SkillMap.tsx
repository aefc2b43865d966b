import { Maximize, ZoomIn, ZoomOut } from 'lucide-preact';
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import '../../styles/pictures.css';
import {
  CATEGORY_RADIUS,
  CENTRE_RADIUS,
  type Cluster,
  layoutMap,
  PROGRESS_RADIUS,
  ringPaths,
  type SkillNode,
} from '../charts/mapLayout';
import { clamp } from '../charts/scale';
import { safeColor } from '../color';
import type { Skill, SkillCategory } from '../types';
import { levelName } from '../skillScale';

export type TreeView = 'list' | 'map';

/** The "列表 | 图谱" switch of the skill tree page. */
export function ViewSwitch({ value, onChange }: { value: TreeView; onChange(view: TreeView): void }) {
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
    <div class="view-switch" role="group" aria-label="显示方式">
      {option('list', '列表')}
      {option('map', '图谱')}
    </div>
  );
}

/** Pan and zoom of the drawing, in the units of the fitted view box: shown = k · drawn + (x, y). */
interface Zoom {
  k: number;
  x: number;
  y: number;
}

const MIN_ZOOM = 0.5;
/** Zooming in stops once a map unit is this many pixels. */
const MAX_PIXELS = 4;
/** Skill names show once a map unit is at least this many pixels. */
const NAMES_FROM = 0.7;
/** Category names keep this size in pixels at every zoom. */
const CATEGORY_LABEL_PX = 13;
/** Pixels a press must move before it counts as a drag rather than a click. */
const DRAG_SLOP = 4;

function skillTitle(skill: Skill): string {
  const name = levelName(skill.level);
  return `${skill.name}：等级 ${skill.level}${name ? `（${name}）` : ''}，进度 ${skill.progress}%，目标等级 ${skill.target_level}`;
}

function shortName(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length > max ? `${chars.slice(0, max - 1).join('')}…` : text;
}

const at = (x: number, y: number) => `translate(${Math.round(x * 10) / 10} ${Math.round(y * 10) / 10})`;

// One node: what it must carry (id, title, focus) and the two shapes that take clicks; its
// rings are drawn for the whole category at once (`CategoryRings`).
function SkillMark({ node, color, named }: { node: SkillNode; color: string; named: boolean }) {
  const title = skillTitle(node.skill);
  return (
    <g
      class="map-skill"
      data-skill-id={node.skill.id}
      tabindex={0}
      role="button"
      aria-label={title}
      transform={at(node.x, node.y)}
    >
      <title>{title}</title>
      <circle class="map-track" r={PROGRESS_RADIUS} />
      <circle class="map-level" r={node.radius} fill={color} />
      {named && (
        <text class="map-skill-label" x={node.labelDx} y={node.labelDy}>
          {shortName(node.skill.name, 8)}
        </text>
      )}
    </g>
  );
}

function CategoryRings({ nodes, color }: { nodes: SkillNode[]; color: string }) {
  const { progress, target } = useMemo(() => ringPaths(nodes), [nodes]);
  return (
    <g class="map-rings" stroke={color}>
      <path class="map-target" d={target} />
      <path class="map-progress" d={progress} />
    </g>
  );
}

function ClusterMark({ cluster }: { cluster: Cluster }) {
  const { category, x, y, radius } = cluster;
  const color = safeColor(category.color);
  return (
    <g>
      <circle class="map-cluster" cx={x} cy={y} r={radius} fill={color} />
      <circle class="map-category-node" cx={x} cy={y} r={CATEGORY_RADIUS} fill={color} stroke={color} />
    </g>
  );
}

// Drawn after the skills, so that no node covers a category's name.
function CategoryLabel({ cluster }: { cluster: Cluster }) {
  const { category, x, y } = cluster;
  return (
    <text class="map-category-label" x={x} y={y} fill={safeColor(category.color)}>
      {`${category.icon} ${shortName(category.name, 10)}`.trim()}
    </text>
  );
}

interface SkillMapProps {
  categories: SkillCategory[];
  skills: Skill[];
  /** Opens the skill dialog, as the list's pencil does. */
  onEdit(skill: Skill): void;
}

export function SkillMap({ categories, skills, onEdit }: SkillMapProps) {
  const layout = useMemo(() => layoutMap(categories, skills), [categories, skills]);
  const svgRef = useRef<SVGSVGElement>(null);
  const layerRef = useRef<SVGGElement>(null);
  const zoom = useRef<Zoom>({ k: 1, x: 0, y: 0 });
  const press = useRef<{ id: number; x: number; y: number; dragged: boolean } | null>(null);
  const swallowClick = useRef(false);
  // Names are made only once they would be readable: a thousand unreadable labels cost
  // as much to draw as the nodes themselves.
  const [named, setNamed] = useState(false);

  const byId = useMemo(() => new Map(layout.nodes.map((n) => [n.skill.id, n])), [layout]);
  const nodesOf = useMemo(() => {
    const groups = new Map<string, SkillNode[]>();
    for (const n of layout.nodes) {
      const group = groups.get(n.skill.category_id);
      if (group) group.push(n);
      else groups.set(n.skill.category_id, [n]);
    }
    return groups;
  }, [layout]);
  const colorOf = useMemo(() => new Map(categories.map((c) => [c.id, safeColor(c.color)])), [categories]);

  // Pan and zoom change attributes directly: redrawing a thousand nodes per wheel step
  // would be wasted work, since none of them changes.
  const apply = () => {
    const svg = svgRef.current;
    const layer = layerRef.current;
    if (!svg || !layer) return;
    const { k, x, y } = zoom.current;
    layer.setAttribute('transform', `translate(${x} ${y}) scale(${k})`);
    const pixels = (svg.getScreenCTM?.()?.a ?? 1) * k;
    setNamed(pixels >= NAMES_FROM);
    svg.style.setProperty('--map-label', `${CATEGORY_LABEL_PX / pixels}px`);
  };
  useLayoutEffect(apply, [layout]);
  useLayoutEffect(() => {
    window.addEventListener('resize', apply);
    return () => window.removeEventListener('resize', apply);
  }, []);

  /** A point on the screen in view-box units. */
  const toViewBox = (clientX: number, clientY: number): [number, number] => {
    const matrix = svgRef.current?.getScreenCTM?.();
    if (!matrix) return [0, 0];
    const p = new DOMPoint(clientX, clientY).matrixTransform(matrix.inverse());
    return [p.x, p.y];
  };

  const zoomAround = (factor: number, [px, py]: [number, number]) => {
    const { k, x, y } = zoom.current;
    const fitted = svgRef.current?.getScreenCTM?.()?.a ?? 1;
    const next = clamp(k * factor, MIN_ZOOM, Math.max(MIN_ZOOM, MAX_PIXELS / fitted));
    const f = next / k;
    zoom.current = { k: next, x: px - f * (px - x), y: py - f * (py - y) };
    apply();
  };

  const middle = (): [number, number] => {
    const b = layout.bounds;
    return [b.x + b.width / 2, b.y + b.height / 2];
  };

  const onWheel = (e: WheelEvent) => {
    e.preventDefault();
    const lines = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1;
    zoomAround(Math.exp(-e.deltaY * lines * 0.0015), toViewBox(e.clientX, e.clientY));
  };

  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    press.current = { id: e.pointerId, x: e.clientX, y: e.clientY, dragged: false };
  };
  const onPointerMove = (e: PointerEvent) => {
    const p = press.current;
    if (!p || p.id !== e.pointerId) return;
    if (!p.dragged) {
      if (Math.hypot(e.clientX - p.x, e.clientY - p.y) < DRAG_SLOP) return;
      p.dragged = true;
      svgRef.current?.setPointerCapture?.(e.pointerId);
    }
    const [x0, y0] = toViewBox(p.x, p.y);
    const [x1, y1] = toViewBox(e.clientX, e.clientY);
    zoom.current = { ...zoom.current, x: zoom.current.x + x1 - x0, y: zoom.current.y + y1 - y0 };
    p.x = e.clientX;
    p.y = e.clientY;
    apply();
  };
  const onPointerUp = (e: PointerEvent) => {
    const p = press.current;
    if (!p || p.id !== e.pointerId) return;
    swallowClick.current = p.dragged;
    press.current = null;
  };

  const nodeOf = (target: EventTarget | null) => {
    const id = (target as Element | null)?.closest?.('[data-skill-id]')?.getAttribute('data-skill-id');
    return id ? byId.get(id) : undefined;
  };

  const onClick = (e: MouseEvent) => {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    const node = nodeOf(e.target);
    if (node) onEdit(node.skill);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    const node = nodeOf(e.target);
    if (!node) return;
    e.preventDefault();
    onEdit(node.skill);
  };

  // A node reached by Tab outside the visible part is brought to the middle.
  const onFocusIn = (e: FocusEvent) => {
    const node = nodeOf(e.target);
    const svg = svgRef.current;
    if (!node || !svg || !(e.target instanceof Element)) return;
    const box = e.target.getBoundingClientRect();
    const view = svg.getBoundingClientRect();
    if (box.left >= view.left && box.right <= view.right && box.top >= view.top && box.bottom <= view.bottom)
      return;
    const { k } = zoom.current;
    const [mx, my] = middle();
    zoom.current = { k, x: mx - k * node.x, y: my - k * node.y };
    apply();
  };

  const fit = () => {
    zoom.current = { k: 1, x: 0, y: 0 };
    apply();
  };

  const { bounds, clusters, nodes } = layout;
  return (
    <div class="map-frame">
      <div class="map-tools">
        <button type="button" class="map-tool" aria-label="放大" onClick={() => zoomAround(1.4, middle())}>
          <ZoomIn size={16} />
        </button>
        <button
          type="button"
          class="map-tool"
          aria-label="缩小"
          onClick={() => zoomAround(1 / 1.4, middle())}
        >
          <ZoomOut size={16} />
        </button>
        <button type="button" class="map-tool" aria-label="适应窗口" onClick={fit}>
          <Maximize size={16} />
        </button>
      </div>
      <svg
        ref={svgRef}
        class="skill-map"
        // Not a stop of its own: Tab goes from the buttons straight to the nodes.
        tabindex={-1}
        role="group"
        aria-label={`技能图谱：${clusters.length} 个分类，${nodes.length} 个技能`}
        viewBox={`${bounds.x} ${bounds.y} ${bounds.width} ${bounds.height}`}
        onWheel={onWheel}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onClick={onClick}
        onKeyDown={onKeyDown}
        onFocusIn={onFocusIn}
      >
        <g ref={layerRef}>
          {clusters.map((c) => (
            <line key={c.category.id} class="map-spoke" x1={0} y1={0} x2={c.x} y2={c.y} />
          ))}
          <circle class="map-centre" r={CENTRE_RADIUS} />
          <text class="map-centre-label">技能树</text>
          {clusters.map((c) => (
            <ClusterMark key={c.category.id} cluster={c} />
          ))}
          {nodes.map((node) => (
            <SkillMark
              key={node.skill.id}
              node={node}
              color={colorOf.get(node.skill.category_id) ?? safeColor('')}
              named={named}
            />
          ))}
          {clusters.map((c) => (
            <CategoryRings
              key={c.category.id}
              nodes={nodesOf.get(c.category.id) ?? []}
              color={safeColor(c.category.color)}
            />
          ))}
          {clusters.map((c) => (
            <CategoryLabel key={c.category.id} cluster={c} />
          ))}
        </g>
      </svg>
    </div>
  );
}
