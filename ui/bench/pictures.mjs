// @ts-check
// Navigation → painted in headless Chromium through lumenvine-devserver, with 1,000
// skills in 20 categories: the dashboard with its charts against its stat cards alone
// (the same click), and the skill map against the skill list. Also the page's compressed
// size, against a second build when LUMENVINE_UI_DIST_BEFORE names one.
// Prints figures only.
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { launchBrowser, startDevserver, uiDir } from '../e2e/harness.mjs';
import { seed, setUp } from '../e2e/seed.mjs';

const SKILLS = Number(process.env.BENCH_SKILLS ?? 1000);
const CATEGORIES = Number(process.env.BENCH_CATEGORIES ?? 20);
const RUNS = Number(process.env.BENCH_RUNS ?? 10);

/** @param {number[]} values */
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const lo = sorted[Math.floor((sorted.length - 1) / 2)] ?? NaN;
  const hi = sorted[Math.ceil((sorted.length - 1) / 2)] ?? NaN;
  return (lo + hi) / 2;
}

/** Script and style sheet of a built page, brotli at quality 11. @param {string} dist */
async function brotliBytes(dist) {
  const assets = join(dist, 'assets');
  let total = 0;
  for (const name of await readdir(assets)) {
    const bytes = await readFile(join(assets, name));
    total += brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY },
    }).length;
  }
  return total;
}

/**
 * Clicks the sidebar entry `label` (and then, as soon as it exists, the button `then`),
 * and returns for each mark the milliseconds from the click to the first frame painted
 * after `selector` matched at least `count` elements.
 * @param {import('playwright-core').Page} page
 * @param {string} label
 * @param {Record<string, { selector: string, count: number }>} marks
 * @param {string} [then]
 * @returns {Promise<Record<string, number>>}
 */
function navigate(page, label, marks, then) {
  return page.evaluate(
    ({ label, marks, then }) =>
      new Promise((resolve, reject) => {
        /** @type {Record<string, number>} */
        const painted = {};
        const pending = new Set(Object.keys(marks));
        let clickedThen = then === undefined;
        const check = () => {
          if (!clickedThen) {
            const button = [...document.querySelectorAll('button')].find(
              (b) => b.textContent?.trim() === then,
            );
            if (button) {
              clickedThen = true;
              button.click();
            }
          }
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
        setTimeout(() => reject(new Error(`not painted within 20 s: ${[...pending].join(', ')}`)), 20_000);
        observer.observe(document.body, { childList: true, subtree: true, attributes: true });
        // The innermost element with the label: the entry itself, whatever wraps it.
        const entry = [...document.querySelectorAll('nav *')]
          .filter((e) => e.textContent?.trim() === label)
          .pop();
        const start = performance.now();
        /** @type {HTMLElement} */ (entry).click();
      }),
    { label, marks, then },
  );
}

const server = await startDevserver();
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await setUp(page, server.url, 'bench password');
  const seeded = await seed(page, { categories: CATEGORIES, skills: SKILLS });
  const daily = await page
    .evaluate(() => window.__lumenvine.invoke('get_progress_overview', { utc_offset_minutes: 0 }))
    .then(
      () => true,
      () => false,
    );
  const charts = daily ? 3 : 2;
  console.log(
    `${seeded.skills.length} skills in ${seeded.categories.length} categories; ` +
      `${charts} charts (${daily ? 'with' : 'without'} the daily summary); median of ${RUNS} runs`,
  );

  /** @type {Record<string, number>[]} */
  const samples = [];
  for (let i = 0; i < RUNS; i += 1) {
    await navigate(page, '设置', { settings: { selector: '.settings', count: 1 } });
    const dashboard = await navigate(page, '仪表盘', {
      'dashboard cards': { selector: '.stat-card', count: 4 },
      'dashboard charts': { selector: 'svg[role="img"]', count: charts },
    });
    await navigate(page, '设置', { settings: { selector: '.settings', count: 1 } });
    const list = await navigate(page, '技能树', {
      'skill list': { selector: '[aria-label^="编辑技能 "]', count: SKILLS },
    });
    await navigate(page, '设置', { settings: { selector: '.settings', count: 1 } });
    const map = await navigate(
      page,
      '技能树',
      { 'skill map': { selector: '[data-skill-id]', count: SKILLS } },
      '图谱',
    );
    samples.push({ ...dashboard, ...list, ...map });
  }
  const keys = /** @type {string[]} */ (Object.keys(samples[0] ?? {}));
  const figures = Object.fromEntries(keys.map((k) => [k, median(samples.map((s) => s[k] ?? NaN))]));
  console.table(
    Object.fromEntries(keys.map((k) => [k, { 'navigation → painted, ms': figures[k]?.toFixed(1) }])),
  );
  // Each ratio is taken within one run, then the median over the runs: the load of the
  // machine changes between runs far more than within one.
  const ratio = (/** @type {string} */ a, /** @type {string} */ b) =>
    median(samples.map((s) => (s[a] ?? NaN) / (s[b] ?? NaN))).toFixed(2);
  console.log(
    `dashboard with charts / its stat cards alone: ×${ratio('dashboard charts', 'dashboard cards')}`,
  );
  console.log(`skill map / skill list: ×${ratio('skill map', 'skill list')}`);
  console.log(`skill map / dashboard stat cards: ×${ratio('skill map', 'dashboard cards')}`);
} finally {
  await browser.close();
  await server.stop();
}

const after = await brotliBytes(process.env.LUMENVINE_UI_DIST ?? join(uiDir, 'dist'));
const beforeDist = process.env.LUMENVINE_UI_DIST_BEFORE;
if (beforeDist) {
  const before = await brotliBytes(beforeDist);
  console.log(`page, brotli: ${before} → ${after} bytes (×${(after / before).toFixed(2)})`);
} else {
  console.log(`page, brotli: ${after} bytes (${(after / 1024).toFixed(1)} KiB)`);
}
