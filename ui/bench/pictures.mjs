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
import { measureRuns, navigateAndMark, report } from './marks.mjs';

const SKILLS = Number(process.env.BENCH_SKILLS ?? 1000);
const CATEGORIES = Number(process.env.BENCH_CATEGORIES ?? 20);
const RUNS = Number(process.env.BENCH_RUNS ?? 10);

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

  const samples = await measureRuns((request) => page.evaluate(navigateAndMark, request), {
    skills: SKILLS,
    charts,
    runs: RUNS,
  });
  report(samples);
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
