// @ts-check
// The skill tree page in headless Chromium through lumenvine-devserver, with 1,000 and
// 10,000 skills in 100 categories, every group open:
//   navigation → painted: the click on "技能树" to the first frame painted with the rows of
//   the first screen, and to the first frame painted with every row;
//   edit → repainted: the click on "保存" in the skill dialog to the first frame painted with
//   the changed row (the save, the reload of both lists and the redraw).
// With LUMENVINE_UI_DIST_BEFORE naming a second build, both builds run in this one process,
// their runs taking turns, and each figure is also printed as a ratio after / before. The
// browser's own counters (script, style, layout, whole tasks) show where each navigation's
// time went.
// Prints figures only.
import { join } from 'node:path';
import { launchBrowser, startDevserver, uiDir } from '../e2e/harness.mjs';
import { seed, setUp } from '../e2e/seed.mjs';

const SIZES = (process.env.BENCH_SIZES ?? '1000,10000').split(',').map(Number);
const CATEGORIES = Number(process.env.BENCH_CATEGORIES ?? 100);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const LEVEL_NAMES = ['入门', '初级', '中级', '高级', '精通'];
const ROW = '[aria-label^="编辑技能 "]';
// Rows a 680 px window shows at once, with room to spare.
const SCREEN_ROWS = 12;

/** @param {number[]} values */
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const lo = sorted[Math.floor((sorted.length - 1) / 2)] ?? NaN;
  const hi = sorted[Math.ceil((sorted.length - 1) / 2)] ?? NaN;
  return (lo + hi) / 2;
}

/**
 * Clicks the sidebar entry `label`; resolves with, for each mark, the milliseconds from the
 * click to the first frame painted after `selector` matched at least `count` elements.
 * @param {import('playwright-core').Page} page
 * @param {string} label
 * @param {Record<string, { selector: string, count: number }>} marks
 * @returns {Promise<Record<string, number>>}
 */
function navigate(page, label, marks) {
  return page.evaluate(
    ({ label, marks }) =>
      new Promise((resolve) => {
        /** @type {Record<string, number>} */
        const painted = {};
        const pending = new Set(Object.keys(marks));
        const check = () => {
          for (const key of [...pending]) {
            const mark = marks[key];
            if (!mark || document.querySelectorAll(mark.selector).length < mark.count) continue;
            pending.delete(key);
            // The frame that shows it: after the next animation frame's paint.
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
        observer.observe(document.body, { childList: true, subtree: true });
        const entry = [...document.querySelectorAll('nav button')].find(
          (e) => e.textContent?.trim() === label,
        );
        const start = performance.now();
        /** @type {HTMLElement} */ (entry).click();
      }),
    { label, marks },
  );
}

/**
 * Opens the skill dialog of `name`, sets its level, and resolves with the milliseconds from
 * the click on "保存" to the first frame painted with the row showing the new level's name.
 * @param {import('playwright-core').Page} page
 * @param {string} name
 * @param {number} level
 * @param {string} levelName
 * @returns {Promise<number>}
 */
async function editLevel(page, name, level, levelName) {
  await page.getByRole('button', { name: `编辑技能 ${name}`, exact: true }).click();
  const field = page.getByLabel('当前等级', { exact: true });
  await field.fill(String(level));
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

const COUNTERS = /** @type {const} */ ([
  'ScriptDuration',
  'RecalcStyleDuration',
  'LayoutDuration',
  'TaskDuration',
]);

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
    await setUp(page, server.url, 'bench password');
    const seeded = await seed(page, { categories: CATEGORIES, skills });
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const counters = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
    };
    /** @type {Record<string, number[]>} */
    const samples = { screen: [], navigation: [], edit: [], nodes: [] };
    for (const name of COUNTERS) samples[name] = [];
    const edited = String(seeded.skills[0]?.name);
    let runs = 0;
    const run = async () => {
      await navigate(page, '设置', { settings: { selector: '.settings', count: 1 } });
      const before = await counters();
      const painted = await navigate(page, '技能树', {
        screen: { selector: ROW, count: Math.min(skills, SCREEN_ROWS) },
        all: { selector: ROW, count: skills },
      });
      samples.screen?.push(painted.screen ?? NaN);
      samples.navigation?.push(painted.all ?? NaN);
      const after = await counters();
      for (const name of COUNTERS) samples[name]?.push(((after[name] ?? 0) - (before[name] ?? 0)) * 1000);
      samples.nodes?.push(await page.evaluate(() => document.getElementsByTagName('*').length));
      const level = (runs % 5) + 1;
      runs += 1;
      samples.edit?.push(await editLevel(page, edited, level, String(LEVEL_NAMES[level - 1])));
    };
    const figures = () => Object.fromEntries(Object.entries(samples).map(([k, v]) => [k, median(v)]));
    return { run, figures, close };
  } catch (error) {
    await close();
    throw error;
  }
}

const afterDist = process.env.LUMENVINE_UI_DIST ?? join(uiDir, 'dist');
const beforeDist = process.env.LUMENVINE_UI_DIST_BEFORE;
console.log(`${CATEGORIES} categories, every group open; median of ${RUNS} runs`);
for (const skills of SIZES) {
  // Both builds side by side, their runs taking turns, so that whatever else the machine
  // does weighs on both alike.
  const afterBuild = await prepare(afterDist, skills);
  const beforeBuild = beforeDist ? await prepare(beforeDist, skills) : undefined;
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
  const rows = [
    ['navigation → first screen painted, ms', 'screen'],
    ['navigation → every row painted, ms', 'navigation'],
    ['edit → repainted, ms', 'edit'],
    ['  script, ms', 'ScriptDuration'],
    ['  style, ms', 'RecalcStyleDuration'],
    ['  layout, ms', 'LayoutDuration'],
    ['  tasks, ms', 'TaskDuration'],
    ['elements on the page', 'nodes'],
  ];
  for (const [label, key] of rows) {
    const a = after[key ?? ''] ?? NaN;
    const row = /** @type {Record<string, string>} */ ({ after: a.toFixed(key === 'nodes' ? 0 : 1) });
    if (before) {
      const b = before[key ?? ''] ?? NaN;
      row.before = b.toFixed(key === 'nodes' ? 0 : 1);
      row['after / before'] = (a / b).toFixed(3);
    }
    table[label ?? ''] = row;
  }
  console.log(`\n${skills} skills:`);
  console.table(table);
}
