// The skill map's kept bitmap: where it lies, when a pan can reuse it, and the names of very
// many categories, of which only those with room are written.
import { describe, expect, it } from 'vitest';
import { layerCovers, layerOffset, layerPlace } from '../src/charts/mapLayer';
import { placeLabels } from '../src/charts/mapLabels';

const frame = { width: 800, height: 600 };

describe('the map bitmap', () => {
  // A map of 2000 × 2000 units around the origin, shown at scale 1 with its origin mid-frame.
  const bounds = { x: -1000, y: -1000, width: 2000, height: 2000 };
  const view = { k: 1, x: 400, y: 300 };

  it('covers the frame and half a frame more each side, clipped to the map', () => {
    const place = layerPlace(view, frame, bounds);
    expect(place).toEqual({ k: 1, originX: 800, originY: 600, width: 1600, height: 1200 });
    expect(layerOffset(place, view)).toEqual([-400, -300]);
    // A small map: the bitmap is the map alone.
    const small = layerPlace(view, frame, { x: -50, y: -20, width: 100, height: 40 });
    expect(small).toMatchObject({ width: 100, height: 40, originX: 50, originY: 20 });
  });

  it.each([
    ['no move', 0, 0, true],
    ['a pan within the margin', 390, -290, true],
    ['a pan past the margin', 420, 0, false],
    ['a pan the other way past it', 0, -320, false],
  ])('serves %s', (_, dx, dy, covered) => {
    const place = layerPlace(view, frame, bounds);
    const moved = { k: 1, x: view.x + dx, y: view.y + dy };
    expect(layerCovers(place, moved, frame, bounds)).toBe(covered);
  });

  it('is drawn anew at another scale, and serves any pan where the frame shows no map', () => {
    const place = layerPlace(view, frame, bounds);
    expect(layerCovers(place, { ...view, k: 1.2 }, frame, bounds)).toBe(false);
    // The map dragged far off to the right: nothing of it is in the frame.
    expect(layerCovers(place, { k: 1, x: 5000, y: 300 }, frame, bounds)).toBe(true);
  });
});

describe('names of very many categories', () => {
  const measure = (text: string) => text.length * 8;
  // Forty categories on one spot: one name fits there, the rest find places around it.
  const spots = Array.from({ length: 40 }, (_, i) => ({ key: `c${i}`, text: `分类 ${i}`, x: 400, y: 300 }));

  it('leaves out the names that find no free place, the first ones given keeping theirs', () => {
    const dropped = placeLabels(spots, [], measure, frame, [], true);
    expect(dropped.length).toBeGreaterThan(0);
    expect(dropped.length).toBeLessThan(spots.length);
    expect(dropped[0]?.key).toBe('c0');
    for (let i = 0; i < dropped.length; i += 1)
      for (let j = i + 1; j < dropped.length; j += 1) {
        const [a, b] = [dropped[i]!, dropped[j]!];
        const apart =
          a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
        expect(apart, `${a.key} and ${b.key}`).toBe(true);
      }
    // Without it, every category is named, over others where it must be.
    expect(placeLabels(spots, [], measure, frame)).toHaveLength(spots.length);
  });
});
