import { describe, expect, it } from 'vitest';
import {
  CHART_WIDTH,
  categoryLevels,
  countLevels,
  LEVEL_CHART,
  levelBars,
  levelsLabel,
  TREND_CHART,
  targetRows,
  targetsLabel,
  trend,
  trendLabel,
  fitLabel,
  dailyAtOwnOffsets,
  largestWithRest,
  offsetAtEndOf,
} from '../src/charts/dashboardCharts';
import {
  CENTRE_RADIUS,
  layoutMap,
  levelRadius,
  type MapLayout,
  PROGRESS_RADIUS,
  ringCounts,
  ringPaths,
  type SkillNode,
} from '../src/charts/mapLayout';
import { intersects, LABEL_HEIGHT, placeLabels } from '../src/charts/mapLabels';
import { clamp, linearScale, niceCeiling } from '../src/charts/scale';
import { fitView } from '../src/gestures/panZoom';
import { contrastRatio, legibleOn } from '../src/color';
import { PALETTE } from '../src/skillScale';
import type { DailyTotal, Skill, SkillCategory } from '../src/types';

function category(id: string, name = id): SkillCategory {
  return { id, name, icon: '📚', color: '#30b0c7', sort_order: 0, created_at: '2024-01-01T00:00:00+00:00' };
}

function skill(id: string, category_id: string, level = 3, target_level = 5, progress = 50): Skill {
  return {
    id,
    category_id,
    name: id,
    level,
    progress,
    target_level,
    notes: '',
    started_at: '2024-01-01T00:00:00+00:00',
    updated_at: '2024-01-01T00:00:00+00:00',
  };
}

/** `perCategory[i]` skills in category i, with levels, targets and progress cycling through odd values. */
function tree(perCategory: number[]): { categories: SkillCategory[]; skills: Skill[] } {
  const categories = perCategory.map((_, i) => category(`c${i}`));
  const skills = perCategory.flatMap((n, i) =>
    Array.from({ length: n }, (_, j) =>
      skill(`s${i}-${j}`, `c${i}`, (j % 9) - 2, (j % 11) - 3, ((j * 37) % 260) - 60),
    ),
  );
  return { categories, skills };
}

describe('scale helpers', () => {
  it.each([
    [3, 0, 5, 3],
    [-2, 0, 5, 0],
    [7, 0, 5, 5],
    [Number.NaN, 0, 5, 0],
    [Number.POSITIVE_INFINITY, 0, 5, 5],
    [Number.NEGATIVE_INFINITY, 0, 5, 0],
  ])('clamp(%s, %s, %s) = %s', (value, lo, hi, expected) => {
    expect(clamp(value, lo, hi)).toBe(expected);
  });

  it.each([
    [-2, 164],
    [0, 164],
    [2.5, 94],
    [5, 24],
    [7, 24],
  ])('a downward axis from 0..5 to 164..24 maps %s to %s', (value, expected) => {
    expect(linearScale([0, 5], [164, 24])(value)).toBe(expected);
  });

  it('maps an empty domain to the start of the range', () => {
    expect(linearScale([3, 3], [10, 90])(3)).toBe(10);
  });

  it.each([
    [-5, 1],
    [0, 1],
    [1, 1],
    [3, 5],
    [7, 10],
    [10, 10],
    [11, 20],
    [250, 500],
    [1000, 1000],
  ])('rounds %s up to the axis top %s', (value, expected) => {
    expect(niceCeiling(value)).toBe(expected);
  });
});

describe('skills per level', () => {
  it('counts levels 1 to 5 and sets the others apart', () => {
    const counts = countLevels([1, 1, 3, 5, 7, -2, 0].map((level, i) => skill(`s${i}`, 'c', level)));
    expect(counts).toEqual({ perLevel: [2, 0, 1, 0, 1], outside: 3 });
    expect(levelsLabel(counts)).toBe(
      '各等级技能数：1 级 2 个，2 级 0 个，3 级 1 个，4 级 0 个，5 级 1 个；另有 3 个技能的等级不在 1 到 5 之间',
    );
    expect(levelsLabel(countLevels([]))).toBe(
      '各等级技能数：1 级 0 个，2 级 0 个，3 级 0 个，4 级 0 个，5 级 0 个',
    );
  });

  it.each([
    ['no skills', [0, 0, 0, 0, 0]],
    ['one skill', [0, 0, 1, 0, 0]],
    ['uneven', [2, 0, 1, 0, 1]],
    ['many', [997, 3, 0, 250, 1]],
  ])('draws the bars inside the frame: %s', (_, perLevel) => {
    const bars = levelBars({ perLevel, outside: 0 });
    const highest = Math.max(...perLevel);
    for (const bar of bars) {
      expect(bar.x).toBeGreaterThanOrEqual(0);
      expect(bar.x + bar.width).toBeLessThanOrEqual(CHART_WIDTH);
      expect(bar.y).toBeGreaterThanOrEqual(LEVEL_CHART.top);
      expect(bar.y + bar.height).toBe(LEVEL_CHART.baseline);
      expect(bar.height).toBeGreaterThanOrEqual(0);
      if (bar.count === 0) expect(bar.height).toBe(0);
    }
    // Heights follow the counts.
    const tallest = bars.filter((b) => b.count === highest);
    if (highest > 0) for (const b of bars) expect(b.height).toBeLessThanOrEqual(tallest[0]!.height);
    expect(bars.map((b) => b.level)).toEqual([1, 2, 3, 4, 5]);
  });
});

describe('level against target per category', () => {
  it('keeps the list order, averages per category and ignores skills of unknown categories', () => {
    const categories = [category('b', '后端'), category('a', '前端'), category('e', '空')];
    const skills = [
      skill('1', 'a', 4, 4),
      skill('2', 'a', 5, 5),
      skill('3', 'b', 2, 5),
      skill('4', 'gone', 1, 1),
    ];
    const rows = categoryLevels(categories, skills);
    expect(rows.map((r) => [r.category.id, r.skillCount, r.avgLevel, r.avgTarget])).toEqual([
      ['b', 1, 2, 5],
      ['a', 2, 4.5, 4.5],
      ['e', 0, 0, 0],
    ]);
    expect(targetsLabel(rows)).toBe(
      '各分类平均等级与平均目标等级：后端 平均等级 2.0，平均目标等级 5.0；前端 平均等级 4.5，平均目标等级 4.5；空 暂无技能',
    );
  });

  it.each([
    ['in range', 2.5, 5, 0.5, 1],
    ['negative', -2, -7, 0, 0],
    ['beyond the top', 7, 99, 1, 1],
  ])('draws bar lengths within the frame: %s', (_, level, target, levelShare, targetShare) => {
    const [row] = categoryLevels([category('a')], [skill('1', 'a', level, target)]);
    const { rows, barStart, barEnd } = targetRows([row!]);
    expect(rows[0]!.levelWidth).toBeCloseTo((barEnd - barStart) * levelShare);
    expect(rows[0]!.targetWidth).toBeCloseTo((barEnd - barStart) * targetShare);
    expect(barEnd).toBeLessThanOrEqual(CHART_WIDTH);
  });
});

describe('sum of levels per day', () => {
  const days = (values: number[]): DailyTotal[] =>
    values.map((total_level, i) => ({ date: `2026-01-${String(i + 1).padStart(2, '0')}`, total_level }));
  const pointsOf = (path: string) =>
    [...path.matchAll(/[ML](-?[\d.]+) (-?[\d.]+)/g)].map((m) => [Number(m[1]), Number(m[2])] as const);

  it('has no line without days', () => {
    expect(trend([])).toBeNull();
  });

  it.each([
    ['one day', [3]],
    ['all zero', [0, 0, 0]],
    ['rising', [1, 2, 4, 9]],
    ['negative and huge', [-50, 12, 4_000_000_000, -1]],
  ])('keeps every point inside the frame: %s', (_, values) => {
    const t = trend(days(values))!;
    const points = pointsOf(t.line);
    expect(points).toHaveLength(values.length);
    for (const [x, y] of points) {
      expect(x).toBeGreaterThanOrEqual(TREND_CHART.left);
      expect(x).toBeLessThanOrEqual(CHART_WIDTH - TREND_CHART.right);
      expect(y).toBeGreaterThanOrEqual(TREND_CHART.top);
      expect(y).toBeLessThanOrEqual(TREND_CHART.bottom);
    }
    for (const [, y] of pointsOf(t.area)) expect(y).toBeLessThanOrEqual(TREND_CHART.bottom);
  });

  it('states the first, last and highest day in its label', () => {
    const t = trend(days([2, 9, 5]))!;
    expect(t.top).toBe(10);
    expect(trendLabel(t, 3)).toBe('近 3 天等级总和：2026-01-01 为 2，2026-01-03 为 5，最高 9（2026-01-02）');
  });
});

describe('skill map layout', () => {
  function expectSound(layout: MapLayout) {
    const { bounds, clusters, nodes } = layout;
    const inside = (x: number, y: number, r: number) =>
      x - r >= bounds.x &&
      y - r >= bounds.y &&
      x + r <= bounds.x + bounds.width &&
      y + r <= bounds.y + bounds.height;
    expect(inside(0, 0, CENTRE_RADIUS)).toBe(true);
    for (const c of clusters) {
      expect(inside(c.x, c.y, c.radius)).toBe(true);
      expect(Math.hypot(c.x, c.y)).toBeGreaterThanOrEqual(CENTRE_RADIUS + c.radius);
    }
    for (let i = 0; i < clusters.length; i += 1)
      for (let j = i + 1; j < clusters.length; j += 1) {
        const a = clusters[i]!;
        const b = clusters[j]!;
        expect(Math.hypot(a.x - b.x, a.y - b.y)).toBeGreaterThanOrEqual(a.radius + b.radius);
      }
    const clusterOf = new Map(clusters.map((c) => [c.category.id, c]));
    for (const n of nodes) {
      expect(inside(n.x, n.y, PROGRESS_RADIUS)).toBe(true);
      const home = clusterOf.get(n.skill.category_id)!;
      expect(Math.hypot(n.x - home.x, n.y - home.y) + PROGRESS_RADIUS).toBeLessThanOrEqual(home.radius);
      for (const r of [n.radius, n.targetRadius]) {
        expect(r).toBeGreaterThanOrEqual(levelRadius(0));
        expect(r).toBeLessThanOrEqual(levelRadius(5));
        expect(r).toBeLessThan(PROGRESS_RADIUS);
      }
      expect(n.progress).toBeGreaterThanOrEqual(0);
      expect(n.progress).toBeLessThanOrEqual(100);
    }
    // No two skill nodes overlap.
    for (let i = 0; i < nodes.length; i += 1)
      for (let j = i + 1; j < nodes.length; j += 1) {
        const a = nodes[i]!;
        const b = nodes[j]!;
        if (Math.hypot(a.x - b.x, a.y - b.y) < 2 * PROGRESS_RADIUS)
          throw new Error(`${a.skill.id} overlaps ${b.skill.id}`);
      }
  }

  it.each([
    ['no categories', []],
    ['one empty category', [0]],
    ['one category, one skill', [1]],
    ['one category, many skills', [120]],
    ['two categories', [3, 4]],
    ['three unequal', [1, 60, 0]],
    ['one large among empty ones', [300, 0, 0, 0, 0, 0]],
    ['20 categories, 1000 skills', Array.from({ length: 20 }, () => 50)],
    ['a wide window', [20, 20, 20, 20, 20, 20, 20, 20, 20, 20], 1.6],
    ['a tall window', [5, 40, 0, 12], 0.5],
  ])('places every skill once, apart and inside the frame: %s', (_, perCategory, aspect?: number) => {
    const { categories, skills } = tree(perCategory);
    const layout = layoutMap(categories, skills, aspect);
    expect(layout.clusters.map((c) => [c.category.id, c.skillCount])).toEqual(
      categories.map((c, i) => [c.id, perCategory[i]]),
    );
    expect(layout.nodes.map((n) => n.skill.id).sort()).toEqual(skills.map((s) => s.id).sort());
    expectSound(layout);
  });

  it('clamps stored values that are out of range', () => {
    const skills = [
      skill('low', 'c', -2, -9, -10),
      skill('high', 'c', 7, 99, 150),
      skill('nan', 'c', Number.NaN, 3, 20),
    ];
    const { nodes } = layoutMap([category('c')], skills);
    expect(nodes.map((n) => [n.radius, n.targetRadius, n.progress])).toEqual([
      [levelRadius(0), levelRadius(0), 0],
      [levelRadius(5), levelRadius(5), 100],
      [levelRadius(0), levelRadius(3), 20],
    ]);
  });

  it('leaves out skills whose category is not in the list', () => {
    const layout = layoutMap([category('c')], [skill('kept', 'c'), skill('lost', 'gone')]);
    expect(layout.nodes.map((n) => n.skill.id)).toEqual(['kept']);
  });

  it.each([0, 1, 8, 9, 50, 1000])('splits %s skills over rings, none left empty', (count) => {
    const counts = ringCounts(count);
    expect(counts.reduce((a, b) => a + b, 0)).toBe(count);
    for (const n of counts) expect(n).toBeGreaterThan(0);
  });

  it.each([
    [0, ''],
    [-10, ''],
    [25, 'M100 185A15 15 0 0 1 115 200'],
    [50, 'M100 185A15 15 0 0 1 100 215'],
    [75, 'M100 185A15 15 0 1 1 85 200'],
    [100, 'M85 200a15 15 0 1 0 30 0a15 15 0 1 0 -30 0'],
  ])('draws progress %s as an arc clockwise from the top: %s', (progress, arc) => {
    const node: SkillNode = {
      skill: skill('s', 'c'),
      x: 100,
      y: 200,
      radius: levelRadius(3),
      targetRadius: 10,
      progress: clamp(progress, 0, 100),
      labelDx: 0,
      labelDy: 0,
    };
    const paths = ringPaths([node]);
    expect(paths.progress).toBe(arc);
    expect(paths.target).toBe('M90 200a10 10 0 1 0 20 0a10 10 0 1 0 -20 0');
  });
});

describe('skill map names at the fitted zoom', () => {
  // As the page measures them: 12 px a CJK character, 13 px for a category's.
  const measure = (text: string, kind: 'category' | 'skill') =>
    Array.from(text).length * (kind === 'category' ? 13 : 12);

  function namesAtFit(perCategory: number[], frame: { width: number; height: number }) {
    const { categories, skills } = tree(perCategory);
    for (const s of skills) s.name = `技能名称${s.id}`.slice(0, 8).padEnd(8, '长');
    const layout = layoutMap(categories, skills, frame.width / frame.height);
    const v = fitView(layout.bounds, frame.width, frame.height);
    const spots = layout.clusters.map((c) => ({
      key: c.category.id,
      text: `📚 类别${c.category.id}`,
      x: v.k * c.x + v.x,
      y: v.k * c.y + v.y,
    }));
    const named = layout.nodes.map((n) => {
      const length = Math.hypot(n.labelDx, n.labelDy) || 1;
      return {
        key: n.skill.id,
        text: n.skill.name,
        x: v.k * n.x + v.x,
        y: v.k * n.y + v.y,
        radius: PROGRESS_RADIUS * v.k,
        dx: n.labelDx / length,
        dy: n.labelDy / length,
      };
    });
    return { boxes: placeLabels(spots, named, measure, frame), categories: perCategory.length };
  }

  // Before names could move farther out and the map took the window's shape, 10 × 20 in
  // 1280 × 800 showed 112 names.
  it.each([
    ['10 × 20', Array.from({ length: 10 }, () => 20), 170],
    ['8 × 25', Array.from({ length: 8 }, () => 25), 180],
    ['4 × 50', [50, 50, 50, 50], 190],
  ])('%s skills in 1280 × 800: nearly every name, none overlapping', (_, perCategory, least) => {
    const frame = { width: 1280, height: 800 };
    const { boxes, categories } = namesAtFit(perCategory, frame);
    const skillBoxes = boxes.filter((b) => b.kind === 'skill');
    expect(boxes.filter((b) => b.kind === 'category')).toHaveLength(categories);
    expect(skillBoxes.length).toBeGreaterThanOrEqual(least);
    expect(new Set(skillBoxes.map((b) => b.key)).size).toBe(skillBoxes.length);
    for (const b of boxes) {
      expect(b.height).toBeGreaterThanOrEqual(12);
      expect(b.height).toBe(LABEL_HEIGHT[b.kind]);
      expect(b.x >= 0 && b.y >= 0 && b.x + b.width <= frame.width && b.y + b.height <= frame.height).toBe(
        true,
      );
    }
    for (let i = 0; i < boxes.length; i += 1)
      for (let j = i + 1; j < boxes.length; j += 1)
        if (intersects(boxes[i]!, boxes[j]!)) throw new Error(`${boxes[i]!.key} overlaps ${boxes[j]!.key}`);
  });

  // 25 categories of 12 skills, with names of both scripts, as a real tree has them; the map's
  // toolbar covers the frame's top right corner.
  it.each([
    [1280, 800],
    [960, 680],
    [800, 600],
  ])(
    'names every one of 25 categories in %d × %d, inside the frame and clear of the toolbar',
    (width, height) => {
      const frame = { width, height };
      const tools = {
        key: 'tools',
        text: '',
        kind: 'category' as const,
        x: width - 330,
        y: 0,
        width: 330,
        height: 44,
      };
      const { categories, skills } = tree(Array.from({ length: 25 }, () => 12));
      categories.forEach((c, i) => (c.name = `类别${i} Category ${i}`));
      const layout = layoutMap(categories, skills, width / height);
      const v = fitView(layout.bounds, width, height, 0, tools.height);
      const spots = layout.clusters.map((c) => ({
        key: c.category.id,
        text: `📚 ${c.category.name}`,
        short: `📚 ${c.category.name.slice(0, 9)}…`,
        x: v.k * c.x + v.x,
        y: v.k * c.y + v.y,
      }));
      const boxes = placeLabels(spots, [], measure, frame, [tools]);
      expect(new Set(boxes.map((b) => b.key)).size).toBe(25);
      for (const b of boxes) {
        expect(b.x >= 0 && b.y >= 0 && b.x + b.width <= width && b.y + b.height <= height).toBe(true);
        expect(intersects(b, tools)).toBe(false);
      }
      // The fitted map itself keeps below the toolbar.
      expect(v.k * layout.bounds.y + v.y).toBeGreaterThanOrEqual(tools.height - 1e-6);
    },
  );

  it('writes a skill name whole where it has room, and shortened only where it has none', () => {
    const spot = (key: string, x: number, y: number) => ({
      key,
      text: `${key} 的完整名称`,
      short: `${key}…`,
      x,
      y,
      radius: 10,
      dx: 1,
      dy: 0,
    });
    const roomy = placeLabels([], [spot('吉他', 100, 50)], measure, { width: 400, height: 100 });
    expect(roomy.map((b) => b.text)).toEqual(['吉他 的完整名称']);
    // In a frame too narrow for the whole name on any side, the short one.
    const narrow = placeLabels([], [spot('吉他', 65, 20)], measure, { width: 130, height: 40 });
    expect(narrow.map((b) => b.text)).toEqual(['吉他…']);
  });

  it('puts a crowded name a little farther out rather than leaving it out', () => {
    const spot = (key: string, x: number) => ({ key, text: key, x, y: 50, radius: 10, dx: 1, dy: 0 });
    // Two nodes side by side: the second's every place beside it is taken by the first's name
    // or its neighbour's, so it goes farther out.
    const boxes = placeLabels(
      [],
      [spot('aaaaaaaaaaaaaaaaaaaa', 40), spot('bbbbbbbbbbbbbbbbbbbb', 60)],
      (text) => text.length * 6,
      { width: 400, height: 100 },
    );
    expect(boxes.map((b) => b.key).sort()).toEqual(['aaaaaaaaaaaaaaaaaaaa', 'bbbbbbbbbbbbbbbbbbbb']);
    expect(intersects(boxes[0]!, boxes[1]!)).toBe(false);
  });
});

describe('chart row labels', () => {
  it.each([
    // Latin names have room for about 16 characters, CJK ones for 10 (the emoji is wide too).
    ['🎸 Guitar practi', '🎸 Guitar practi'],
    ['🎸 Guitar practice and theory', '🎸 Guitar pract…'],
    ['📚 编程语言与编译原理', '📚 编程语言与编译…'],
    ['棋类 Board Games', '棋类 Board Games'],
    ['', ''],
  ])('%s is drawn as %s', (name, drawn) => {
    expect(fitLabel(name)).toBe(drawn);
  });

  it('never cuts a name that fits, and a cut one never passes its room', () => {
    for (let n = 1; n <= 40; n += 1) {
      const name = 'x'.repeat(n);
      const label = fitLabel(name, 100);
      if (n * 0.6 * 14 <= 100) expect(label).toBe(name);
      else expect(Array.from(label).length * 0.6 * 14).toBeLessThanOrEqual(100 + 1e-9);
    }
  });
});

describe('category colours on the map', () => {
  const backgrounds = [
    ['light', '#f5f5f7'],
    ['dark', '#2c2c2e'],
  ] as const;
  it.each(backgrounds)(
    'every palette colour stands out 3:1 from the %s map, keeping those that do',
    (_, bg) => {
      for (const { color } of PALETTE) {
        const drawn = legibleOn(color, bg);
        expect(contrastRatio(drawn, bg)).toBeGreaterThanOrEqual(3);
        if ((contrastRatio(color, bg) ?? 0) >= 3) expect(drawn).toBe(color);
      }
    },
  );

  it.each([
    ['#888', '#2c2c2e'],
    ['#ffffff', '#f5f5f7'],
    ['#000000', '#2c2c2e'],
    ['#f5f5f7', '#f5f5f7'],
  ])('moves %s far enough from %s', (color, bg) => {
    expect(contrastRatio(legibleOn(color, bg), bg)).toBeGreaterThanOrEqual(3);
  });

  it('leaves a colour it cannot read as it is', () => {
    expect(legibleOn('rebeccapurple', '#2c2c2e')).toBe('rebeccapurple');
  });
});

describe('many categories', () => {
  const rows = [3, 9, 1, 9, 4, 0].map((n, i) => ({ name: `c${i}`, n }));
  const rest = (folded: readonly { name: string; n: number }[]) => ({
    name: 'rest',
    n: folded.reduce((sum, r) => sum + r.n, 0),
  });
  it.each([
    [6, 'c0:3 c1:9 c2:1 c3:9 c4:4 c5:0'], // all fit: as they were, in list order
    [10, 'c0:3 c1:9 c2:1 c3:9 c4:4 c5:0'],
    [4, 'c1:9 c3:9 c4:4 rest:4'], // the largest, ties in list order, then the others summed
    [2, 'c1:9 rest:17'],
  ])('at most %d rows', (max, expected) => {
    const shown = largestWithRest(rows, max, (r) => r.n, rest);
    expect(shown.map((r) => `${r.name}:${r.n}`).join(' ')).toBe(expected);
  });
});

describe('days at their own offset', () => {
  const overview = (daily: [string, number][]) => ({
    daily: daily.map(([date, total_level]) => ({ date, total_level })),
    level_ups: [],
  });
  // Asked in winter (+60); the summer days end at +120, where an early-morning change of
  // 2026-06-02 belongs to that day and not to the one before.
  const base = overview([
    ['2026-06-01', 3],
    ['2026-06-02', 5],
    ['2026-12-01', 5],
  ]);
  const summer = overview([
    ['2026-06-01', 2],
    ['2026-06-02', 5],
    ['2026-12-01', 9], // not a summer day: never read from here
  ]);
  const offsetOf = (date: string) => (date.startsWith('2026-06') ? 120 : 60);

  it('takes each day from the answer at its own offset, the dates from the base', () => {
    const merged = dailyAtOwnOffsets(
      base,
      new Map([
        [60, base],
        [120, summer],
      ]),
      offsetOf,
    );
    expect(merged.daily).toEqual(
      overview([
        ['2026-06-01', 2],
        ['2026-06-02', 5],
        ['2026-12-01', 5],
      ]).daily,
    );
  });

  it('keeps the base total for a day the other answer lacks', () => {
    const short = overview([['2026-06-02', 4]]);
    const merged = dailyAtOwnOffsets(
      base,
      new Map([
        [60, base],
        [120, short],
      ]),
      offsetOf,
    );
    expect(merged.daily.map((d) => d.total_level)).toEqual([3, 4, 5]);
  });
});
