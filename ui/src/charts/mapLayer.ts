// The skill map's drawing kept as a bitmap while only the view's offset changes: a pan shifts
// the bitmap instead of drawing every node again. The bitmap covers the frame and half a frame
// more on every side (clipped to the map), and is drawn anew once a pan leaves it, the zoom
// settles at another scale, or what it shows changes.
import type { Box, View } from '../gestures/panZoom';
import type { Frame } from './mapDraw';

/** Where a bitmap of the map lies: its size and where the map's origin falls in it, in CSS pixels. */
export interface LayerPlace {
  k: number;
  /** The map's origin in the bitmap's own pixels. */
  originX: number;
  originY: number;
  width: number;
  height: number;
}

/** The share of the frame added on each side. */
const REACH = 0.5;

/** Screen pixels x0..x1 × y0..y1 that both the frame and the map (its bounds, as `view` puts them) cover. */
function shownPart(view: View, frame: Frame, bounds: Box) {
  return {
    x0: Math.max(0, view.x + view.k * bounds.x),
    y0: Math.max(0, view.y + view.k * bounds.y),
    x1: Math.min(frame.width, view.x + view.k * (bounds.x + bounds.width)),
    y1: Math.min(frame.height, view.y + view.k * (bounds.y + bounds.height)),
  };
}

/** The bitmap to draw for `view`: the frame widened by REACH on each side, clipped to the map, in whole pixels. */
export function layerPlace(view: View, frame: Frame, bounds: Box): LayerPlace {
  const [rx, ry] = [frame.width * REACH, frame.height * REACH];
  const x0 = Math.floor(Math.max(-rx, view.x + view.k * bounds.x));
  const y0 = Math.floor(Math.max(-ry, view.y + view.k * bounds.y));
  const x1 = Math.ceil(Math.min(frame.width + rx, view.x + view.k * (bounds.x + bounds.width)));
  const y1 = Math.ceil(Math.min(frame.height + ry, view.y + view.k * (bounds.y + bounds.height)));
  return {
    k: view.k,
    originX: view.x - x0,
    originY: view.y - y0,
    width: Math.max(0, x1 - x0),
    height: Math.max(0, y1 - y0),
  };
}

/** Where the bitmap's top left corner goes on screen for `view` (same scale), in whole pixels. */
export function layerOffset(place: LayerPlace, view: View): [number, number] {
  return [Math.round(view.x - place.originX), Math.round(view.y - place.originY)];
}

/** Whether the bitmap holds everything of the map that the frame shows at `view`. */
export function layerCovers(place: LayerPlace, view: View, frame: Frame, bounds: Box): boolean {
  if (place.k !== view.k) return false;
  const part = shownPart(view, frame, bounds);
  if (part.x1 <= part.x0 || part.y1 <= part.y0) return true;
  const [left, top] = layerOffset(place, view);
  // A pixel of rounding either way is inside what was drawn.
  return (
    part.x0 >= left - 1 &&
    part.y0 >= top - 1 &&
    part.x1 <= left + place.width + 1 &&
    part.y1 <= top + place.height + 1
  );
}
