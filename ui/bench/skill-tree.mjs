// @ts-check
// The skill tree page in headless Chromium through lumenvine-devserver, with 100 categories
// of skills (BENCH_SIZES, default 1,000 and 10,000):
//   navigation → first screen: the click on "技能树" to the first frame painted with the rows
//   of the first screen;
//   navigation → last row: the same click, the page scrolled to its end as it grows, to the
//   first frame painted with the last skill's row;
//   unlock → first screen: locked on the skill tree, the click on "解锁" to the first frame
//   painted with the rows of the first screen (the unlock and the first load of both lists);
//   elements: on the page once it is drawn;
//   edit → repainted: the click on "保存" in the skill dialog to the first frame painted with
//   the changed row (the save, the reload of both lists and the redraw);
//   search keystroke: one character typed into "搜索技能" to the frame painted with its
//   results (builds that have the field);
//   map painted: the click on "图谱" to the first frame painted with the categories' names;
//   dashboard painted: the click on "仪表盘" to the first frame painted with its four figures
//   and its two charts drawn from the lists, and the elements on it then;
//   longest task: the longest main-thread task from the click on "解锁" to 3 s after the map
//   is painted (the lock, the dashboard, the tree and the map between);
//   busy after the map: the share of the 3 s after the map is painted that the main thread
//   spends in tasks (a page left alone should be near 0);
//   map pan frame: while a drag pans the map, the median and 95th percentile time between
//   frames, and the script time per frame.
// With LUMENVINE_UI_DIST_BEFORE naming a second build, both builds run in this one process,
// their runs taking turns, and each figure is also printed as a ratio after / before.
// BENCH_BEFORE_UP_TO (default 10,000) leaves the older build out for larger sizes.
// Prints figures only.
import { join } from 'node:path';
import { launchBrowser, startDevserver, uiDir } from '../e2e/harness.mjs';
import { seedMany, setUp } from '../e2e/seed.mjs';
import { median } from './marks.mjs';

const SIZES = (process.env.BENCH_SIZES ?? '1000,10000').split(',').map(Number);
const CATEGORIES = Number(process.env.BENCH_CATEGORIES ?? 100);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const BEFORE_UP_TO = Number(process.env.BENCH_BEFORE_UP_TO ?? 10_000);
const MAP_UP_TO = Number(process.env.BENCH_MAP_UP_TO ?? 10_000);
const LEVEL_NAMES = ['入门', '初级', '中级', '高级', '精通'];
const ROW = '[aria-label^="编辑技能 "]';
const PASSWORD = 'bench password';
// Rows a 680 px window shows at once.
const SCREEN_ROWS = 6;

/**
 * Clicks the sidebar entry or button `label`; resolves with, for each mark, the milliseconds
 * from the click to the first frame painted after `selector` matched at least `count`
 * elements. With `toEnd`, the page is scrolled to its end at every change.
 * @param {import('playwright-core').Page} page
 * @param {string} label
 * @param {Record<string, { selector: string, count: number }>} marks
 * @param {boolean} toEnd
 * @returns {Promise<Record<string, number>>}
 */
function clickAndMark(page, label, marks, toEnd = false) {
  return page.evaluate(
    ({ label, marks, toEnd }) =>
      new Promise((resolve, reject) => {
        /** @type {Record<string, number>} */
        const painted = {};
        const pending = new Set(Object.keys(marks));
        const check = () => {
          if (toEnd) document.querySelector('.page')?.scrollTo(0, 1e9);
          for (const key of [...pending]) {
            const mark = marks[key];
            if (!mark || document.querySelectorAll(mark.selector).length < mark.count) continue;
            pending.delete(key);
            requestAnimationFrame(() =>
              setTimeout(() => {
                painted[key] = performance.now() - start;
                if (Object.keys(painted).length === Object.keys(marks).length) {
                  observer.disconnect();
                  resolve(painted);
                }
              }),
            );
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { childList: true, subtree: true, attributes: true });
        setTimeout(() => reject(new Error(`not painted within 240 s: ${[...pending].join(', ')}`)), 240_000);
        const entry = [...document.querySelectorAll('button')].find((e) => e.textContent?.trim() === label);
        const start = performance.now();
        /** @type {any} */ (window).__clickedAt = start;
        /** @type {HTMLElement} */ (entry).click();
      }),
    { label, marks, toEnd },
  );
}

/**
 * Opens the skill dialog of `name`, sets its level, and resolves with the milliseconds from
 * the click on "保存" to the first frame painted with the row showing the new level's name.
 * @param {import('playwright-core').Page} page
 * @param {string} name
 * @param {number} level
 */
async function editLevel(page, name, level) {
  const levelName = String(LEVEL_NAMES[level - 1]);
  await page.getByRole('button', { name: `编辑技能 ${name}`, exact: true }).click();
  await page.getByLabel('当前等级', { exact: true }).fill(String(level));
  return page.evaluate(
    ({ name, levelName }) =>
      new Promise((resolve) => {
        const row = () => document.querySelector(`[aria-label="编辑技能 ${name}"]`)?.closest('.skill-row');
        const check = () => {
          if (document.querySelector('[role="dialog"]')) return;
          if (!row()?.textContent?.includes(levelName)) return;
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        const save = [...document.querySelectorAll('[role="dialog"] button')].find(
          (b) => b.textContent?.trim() === '保存',
        );
        const start = performance.now();
        /** @type {HTMLElement} */ (save).click();
      }),
    { name, levelName },
  );
}

/**
 * Types `text` into the search field one character at a time; resolves with the median
 * milliseconds from a character's input event to the next frame painted.
 * @param {import('playwright-core').Page} page
 * @param {string} text
 */
function searchKeystrokes(page, text) {
  return page.evaluate(async (text) => {
    const field = /** @type {HTMLInputElement | null} */ (document.querySelector('input[type="search"]'));
    if (!field) return NaN;
    const times = [];
    for (let i = 1; i <= text.length; i += 1) {
      const start = performance.now();
      field.value = text.slice(0, i);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
      times.push(performance.now() - start);
    }
    field.value = '';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 50));
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)] ?? NaN;
  }, text);
}

/**
 * Drags across the map in 60 steps; resolves with the median and 95th percentile time
 * between frames meanwhile, and the script time per frame.
 * @param {import('playwright-core').Page} page
 * @param {() => Promise<number>} scriptMs
 */
async function panFrames(page, scriptMs) {
  const frame = await page.locator('.map-frame, svg.skill-map').first().boundingBox();
  if (!frame) return { median: NaN, p95: NaN, script: NaN };
  await page.evaluate(() => {
    const times = /** @type {number[]} */ ([]);
    /** @type {any} */ (window).__frames = times;
    const tick = (/** @type {number} */ t) => {
      times.push(t);
      if (/** @type {any} */ (window).__frames === times) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const scriptBefore = await scriptMs();
  const [x, y] = [frame.x + frame.width / 2, frame.y + frame.height / 2];
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 60; i += 1) await page.mouse.move(x + 3 * i, y + 2 * Math.sin(i / 5) * 40);
  await page.mouse.up();
  const script = (await scriptMs()) - scriptBefore;
  const times = /** @type {number[]} */ (
    await page.evaluate(() => {
      const t = /** @type {any} */ (window).__frames;
      /** @type {any} */ (window).__frames = null;
      return t;
    })
  );
  const gaps = times
    .slice(1)
    .map((t, i) => t - (times[i] ?? t))
    .sort((a, b) => a - b);
  return {
    median: gaps[Math.floor(gaps.length / 2)] ?? NaN,
    p95: gaps[Math.floor(gaps.length * 0.95)] ?? NaN,
    script: script / Math.max(1, gaps.length),
  };
}

/**
 * One build against one size: a fresh server and data directory, seeded; `run` takes one
 * sample of each figure.
 * @param {string} dist
 * @param {number} skills
 */
async function prepare(dist, skills) {
  process.env.LUMENVINE_UI_DIST = dist;
  const server = await startDevserver();
  const browser = await launchBrowser();
  const close = async () => {
    await browser.close();
    await server.stop();
  };
  try {
    const page = await browser.context.newPage();
    page.setDefaultTimeout(300_000);
    await setUp(page, server.url, PASSWORD);
    const seeded = await seedMany(page, { categories: CATEGORIES, skills });
    // Every main-thread task over 50 ms, for the longest one in a stretch.
    await page.evaluate(() => {
      const tasks = /** @type {{ start: number, duration: number }[]} */ ([]);
      /** @type {any} */ (window).__tasks = tasks;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) tasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: 'longtask', buffered: true });
    });
    const longestSince = (/** @type {number} */ from) =>
      page.evaluate(
        (from) =>
          Math.max(
            0,
            .../** @type {{ start: number, duration: number }[]} */ (/** @type {any} */ (window).__tasks)
              .filter((t) => t.start + t.duration >= from)
              .map((t) => t.duration),
          ),
        from,
      );
    const clickedAt = () =>
      page.evaluate(() => /** @type {number} */ (/** @type {any} */ (window).__clickedAt));
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metricMs = async (/** @type {string} */ name) => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      return 1000 * (metrics.find((m) => m.name === name)?.value ?? 0);
    };
    const scriptMs = () => metricMs('ScriptDuration');
    const taskMs = () => metricMs('TaskDuration');
    /** @type {Record<string, number[]>} */
    const samples = {};
    const add = (/** @type {string} */ key, /** @type {number} */ value) => (samples[key] ??= []).push(value);
    const lastId = seeded.skills.filter((s) => s.category_id === seeded.categories.at(-1)?.id).at(-1)?.id;
    const last = String(seeded.skills.find((s) => s.id === lastId)?.name);
    let runs = 0;
    const toSettings = () => clickAndMark(page, '设置', { settings: { selector: '.settings', count: 1 } });
    const run = async () => {
      await toSettings();
      const screen = await clickAndMark(page, '技能树', { screen: { selector: ROW, count: SCREEN_ROWS } });
      add('screen', screen.screen ?? NaN);
      await page.waitForTimeout(500);
      add('nodes', await page.evaluate(() => document.getElementsByTagName('*').length));
      add('search', await searchKeystrokes(page, '技能 98'));
      runs += 1;
      // The first row on screen, whatever the order the list came in.
      const shown = String(await page.locator(ROW).first().getAttribute('aria-label')).replace(
        '编辑技能 ',
        '',
      );
      add('edit', await editLevel(page, shown, (runs % 5) + 1));
      await toSettings();
      const end = await clickAndMark(
        page,
        '技能树',
        { last: { selector: `[aria-label="编辑技能 ${last}"]`, count: 1 } },
        true,
      );
      add('last', end.last ?? NaN);
      add('nodesAtEnd', await page.evaluate(() => document.getElementsByTagName('*').length));
      // Locked on the skill tree and unlocked again: the page comes back to the tree with
      // nothing held, so this includes the unlock itself and the first load of both lists.
      await page.getByText('锁定', { exact: true }).click();
      await page.getByPlaceholder('主密码', { exact: true }).fill(PASSWORD);
      const unlocked = await clickAndMark(page, '解锁', { screen: { selector: ROW, count: SCREEN_ROWS } });
      const unlockedAt = await clickedAt();
      add('unlock', unlocked.screen ?? NaN);
      await toSettings();
      const dashboard = await clickAndMark(page, '仪表盘', {
        cards: { selector: '.stat-card', count: 4 },
        charts: { selector: '.chart-card svg[role="img"]', count: 2 },
      });
      add('dashboard', Math.max(dashboard.cards ?? NaN, dashboard.charts ?? NaN));
      await page.waitForTimeout(300);
      add('dashboardNodes', await page.evaluate(() => document.getElementsByTagName('*').length));
      await clickAndMark(page, '技能树', { screen: { selector: ROW, count: SCREEN_ROWS } });
      if (skills <= MAP_UP_TO) {
        await page.evaluate(() => document.querySelector('.page')?.scrollTo(0, 0));
        const map = await clickAndMark(page, '图谱', {
          map: { selector: '.map-category-label', count: 1 },
        });
        add('map', map.map ?? NaN);
        const busyBefore = await taskMs();
        await page.waitForTimeout(3000);
        add('mapIdle', ((await taskMs()) - busyBefore) / 30);
        add('longTask', await longestSince(unlockedAt));
        const pan = await panFrames(page, scriptMs);
        add('panMedian', pan.median);
        add('panP95', pan.p95);
        add('panScript', pan.script);
        await page.getByRole('button', { name: '列表', exact: true }).click();
      }
    };
    const figures = () => Object.fromEntries(Object.entries(samples).map(([k, v]) => [k, median(v)]));
    return { run, figures, close };
  } catch (error) {
    await close();
    throw error;
  }
}

const ROWS = [
  ['navigation → first screen painted, ms', 'screen'],
  ['navigation → last row painted, ms', 'last'],
  ['elements on the page (top)', 'nodes'],
  ['elements on the page (end)', 'nodesAtEnd'],
  ['unlock on the tree → first screen painted, ms', 'unlock'],
  ['edit → repainted, ms', 'edit'],
  ['search keystroke → painted, ms', 'search'],
  ['dashboard: navigation → painted, ms', 'dashboard'],
  ['elements on the dashboard', 'dashboardNodes'],
  ['map: navigation → painted, ms', 'map'],
  ['longest task, unlock → 3 s after the map, ms', 'longTask'],
  ['main thread busy in the 3 s after the map, %', 'mapIdle'],
  ['map pan: frame interval median, ms', 'panMedian'],
  ['map pan: frame interval p95, ms', 'panP95'],
  ['map pan: script per frame, ms', 'panScript'],
];

const afterDist = process.env.LUMENVINE_UI_DIST ?? join(uiDir, 'dist');
const beforeDist = process.env.LUMENVINE_UI_DIST_BEFORE;
console.log(`${CATEGORIES} categories; median of ${RUNS} runs`);
for (const skills of SIZES) {
  // Both builds side by side, their runs taking turns, so that whatever else the machine
  // does weighs on both alike.
  const afterBuild = await prepare(afterDist, skills);
  const beforeBuild = beforeDist && skills <= BEFORE_UP_TO ? await prepare(beforeDist, skills) : undefined;
  try {
    for (let i = 0; i < RUNS; i += 1) {
      await afterBuild.run();
      await beforeBuild?.run();
    }
  } finally {
    await afterBuild.close();
    await beforeBuild?.close();
  }
  const after = afterBuild.figures();
  const before = beforeBuild?.figures();
  /** @type {Record<string, Record<string, string>>} */
  const table = {};
  for (const [label, key] of ROWS) {
    const a = after[key ?? ''];
    if (a === undefined) continue;
    const digits = key?.toLowerCase().includes('nodes') ? 0 : 1;
    const row = /** @type {Record<string, string>} */ ({ after: a.toFixed(digits) });
    const b = before?.[key ?? ''];
    if (b !== undefined && Number.isFinite(b)) {
      row.before = b.toFixed(digits);
      row['after / before'] = (a / b).toFixed(3);
    }
    table[label ?? ''] = row;
  }
  console.log(`\n${skills} skills:`);
  console.table(table);
}
