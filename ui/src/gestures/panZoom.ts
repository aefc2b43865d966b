// Pan and zoom of a flat drawing, apart from any view: pure arithmetic on a view transform,
// and the wheel and drag gestures of one element turned into steps of it.
import { clamp } from '../charts/scale';

/** Where the drawing shows: a point p of the drawing is at k · p + (x, y) on screen. */
export interface View {
  k: number;
  x: number;
  y: number;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The view that shows all of `content` centred in a frame of `width` × `height`, with `margin` around
 * it, below a band of `top` pixels that something covers. */
export function fitView(content: Box, width: number, height: number, margin = 0, top = 0): View {
  const room = Math.max(0, height - top);
  const k = Math.max(
    1e-6,
    Math.min((width - 2 * margin) / content.width, (room - 2 * margin) / content.height),
  );
  return {
    k,
    x: width / 2 - k * (content.x + content.width / 2),
    y: top + room / 2 - k * (content.y + content.height / 2),
  };
}

/** Zoomed by `factor` about the screen point (px, py), which stays where it is; k held within [lo, hi]. */
export function zoomAround(view: View, factor: number, px: number, py: number, lo: number, hi: number): View {
  const k = clamp(view.k * factor, lo, Math.max(lo, hi));
  const f = k / view.k;
  return { k, x: px - f * (px - view.x), y: py - f * (py - view.y) };
}

export function panBy(view: View, dx: number, dy: number): View {
  return { ...view, x: view.x + dx, y: view.y + dy };
}

/** The view with the drawing's point (px, py) at the screen point (sx, sy). */
export function centreOn(view: View, px: number, py: number, sx: number, sy: number): View {
  return { k: view.k, x: sx - view.k * px, y: sy - view.k * py };
}

/** The drawing's part a frame of `width` × `height` shows. */
export function visibleBox(view: View, width: number, height: number): Box {
  return { x: -view.x / view.k, y: -view.y / view.k, width: width / view.k, height: height / view.k };
}

/** Zoom factor of one wheel event: lines and pages count as many pixels. */
export function wheelFactor(deltaY: number, deltaMode: number): number {
  const pixels = deltaMode === 1 ? 16 : deltaMode === 2 ? 400 : 1;
  return Math.exp(-deltaY * pixels * 0.0015);
}

/** Pixels a press must move before it counts as a drag rather than a click. */
const DRAG_SLOP = 4;

export interface PanZoomHandlers {
  /** The pointer dragged the drawing by (dx, dy) pixels. */
  pan(dx: number, dy: number): void;
  /** The wheel asks for zoom by `factor` about (x, y), in pixels from the element's top left. */
  zoom(factor: number, x: number, y: number): void;
  /** A drag ended. */
  settle?(): void;
}

/**
 * Wheel zoom and drag-to-pan on `element`. A click that ends a drag is swallowed, so a
 * drag that ends on something clickable does not also press it. Returns the detach.
 */
export function attachPanZoom(element: HTMLElement, handlers: PanZoomHandlers): () => void {
  let press: { id: number; x: number; y: number; dragged: boolean } | null = null;
  let swallowClick = false;

  const onWheel = (e: WheelEvent) => {
    e.preventDefault();
    const box = element.getBoundingClientRect();
    handlers.zoom(wheelFactor(e.deltaY, e.deltaMode), e.clientX - box.left, e.clientY - box.top);
  };
  const onDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    press = { id: e.pointerId, x: e.clientX, y: e.clientY, dragged: false };
    swallowClick = false;
  };
  const onMove = (e: PointerEvent) => {
    const p = press;
    if (!p || p.id !== e.pointerId) return;
    if (!p.dragged) {
      if (Math.hypot(e.clientX - p.x, e.clientY - p.y) < DRAG_SLOP) return;
      p.dragged = true;
      element.setPointerCapture?.(e.pointerId);
    }
    handlers.pan(e.clientX - p.x, e.clientY - p.y);
    p.x = e.clientX;
    p.y = e.clientY;
  };
  const onUp = (e: PointerEvent) => {
    const p = press;
    if (!p || p.id !== e.pointerId) return;
    swallowClick = p.dragged;
    press = null;
    if (p.dragged) handlers.settle?.();
  };
  const onClick = (e: MouseEvent) => {
    if (!swallowClick) return;
    swallowClick = false;
    e.stopPropagation();
    e.preventDefault();
  };

  element.addEventListener('wheel', onWheel, { passive: false });
  element.addEventListener('pointerdown', onDown);
  element.addEventListener('pointermove', onMove);
  element.addEventListener('pointerup', onUp);
  element.addEventListener('pointercancel', onUp);
  // Capturing, so the swallowed click never reaches a node's own handler.
  element.addEventListener('click', onClick, true);
  return () => {
    element.removeEventListener('wheel', onWheel);
    element.removeEventListener('pointerdown', onDown);
    element.removeEventListener('pointermove', onMove);
    element.removeEventListener('pointerup', onUp);
    element.removeEventListener('pointercancel', onUp);
    element.removeEventListener('click', onClick, true);
  };
}
