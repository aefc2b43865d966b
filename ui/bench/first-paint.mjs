// @ts-check
// Time from navigation to the lock screen's first contentful paint in headless Chromium,
// over ten loads of the page served by lumenvine-devserver. Prints figures only; the
// script's and style sheet's arrival times show how much of it is serving.
import { launchBrowser, startDevserver } from '../e2e/harness.mjs';

const LOADS = 10;

/** @param {number[]} values */
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const lo = sorted[Math.floor((sorted.length - 1) / 2)] ?? NaN;
  const hi = sorted[Math.ceil((sorted.length - 1) / 2)] ?? NaN;
  return (lo + hi) / 2;
}

const server = await startDevserver();
const browser = await launchBrowser();
try {
  /** @type {Record<'script arrived ms' | 'style sheet arrived ms' | 'first contentful paint ms', number>[]} */
  const samples = [];
  for (let i = 0; i < LOADS; i += 1) {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.getByPlaceholder('主密码', { exact: true }).waitFor();
    samples.push(
      await page.evaluate(() => {
        const paint = (/** @type {string} */ name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
        const arrived = (/** @type {string} */ suffix) =>
          Math.max(
            ...performance
              .getEntriesByType('resource')
              .filter((r) => r.name.endsWith(suffix))
              .map((r) => /** @type {PerformanceResourceTiming} */ (r).responseEnd),
          );
        return {
          'script arrived ms': arrived('.js'),
          'style sheet arrived ms': arrived('.css'),
          'first contentful paint ms': paint('first-contentful-paint'),
        };
      }),
    );
    await page.close();
  }
  console.table(samples.map((s) => Object.fromEntries(Object.entries(s).map(([k, v]) => [k, v.toFixed(1)]))));
  const column = (/** @type {keyof (typeof samples)[number]} */ key) =>
    median(samples.map((s) => s[key])).toFixed(1);
  console.log(
    `median of ${LOADS} loads: lock screen first contentful paint ${column('first contentful paint ms')} ms ` +
      `(script in by ${column('script arrived ms')} ms, style sheet by ${column('style sheet arrived ms')} ms)`,
  );
} finally {
  await browser.close();
  await server.stop();
}
