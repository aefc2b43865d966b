// Small numeric helpers the charts share. Every value a chart draws goes through
// `clamp` first, so a stored level of -2 or 7 (the page clamps nothing on input)
// still lands inside the frame.

/** `value` held within [lo, hi]; anything that is not a number counts as `lo`. */
export function clamp(value: number, lo: number, hi: number): number {
  if (!Number.isFinite(value)) return value === Infinity ? hi : lo;
  return Math.min(hi, Math.max(lo, value));
}

/** Maps [d0, d1] onto [r0, r1] linearly, clamped to the range; an empty domain maps to r0. */
export function linearScale(domain: readonly [number, number], range: readonly [number, number]) {
  const [d0, d1] = domain;
  const [r0, r1] = range;
  const span = d1 - d0;
  const lo = Math.min(r0, r1);
  const hi = Math.max(r0, r1);
  return (value: number): number => {
    if (span === 0 || !Number.isFinite(span)) return r0;
    return clamp(r0 + ((value - d0) / span) * (r1 - r0), lo, hi);
  };
}

/** The smallest 1, 2 or 5 times a power of ten that is at least `value` (and at least 1). */
export function niceCeiling(value: number): number {
  if (!(value > 1)) return 1;
  const power = 10 ** Math.floor(Math.log10(value));
  for (const step of [1, 2, 5, 10]) {
    if (step * power >= value) return step * power;
  }
  return 10 * power;
}

/** Points joined into one SVG path: "M x y L x y …", rounded to a tenth of a unit. */
export function polyline(points: readonly (readonly [number, number])[]): string {
  return points
    .map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${Math.round(x * 10) / 10} ${Math.round(y * 10) / 10}`)
    .join(' ');
}
