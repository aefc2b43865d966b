// @ts-check
// Run inside the page (by Playwright or by WebDriver): a click on a sidebar entry, then the
// milliseconds until each mark's elements are on screen. Self-contained: no imports, no
// outer names, since only its source text reaches the page.

/**
 * Clicks the sidebar entry `label` (and then, as soon as it exists, the button `then`), and
 * resolves with, for each mark, the milliseconds from the click to the first frame painted
 * after `selector` matched at least `count` elements.
 * @param {{ label: string, marks: Record<string, { selector: string, count: number }>, then?: string }} request
 * @returns {Promise<Record<string, number>>}
 */
export function navigateAndMark({ label, marks, then }) {
  return new Promise((resolve, reject) => {
    /** @type {Record<string, number>} */
    const painted = {};
    const pending = new Set(Object.keys(marks));
    let clickedThen = then === undefined;
    const check = () => {
      if (!clickedThen) {
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === then);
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
    observer.observe(document.body, { childList: true, subtree: true, attributes: true });
    setTimeout(() => reject(new Error(`not painted within 20 s: ${[...pending].join(', ')}`)), 20_000);
    // The innermost element with the label: the entry itself, whatever wraps it.
    const entry = [...document.querySelectorAll('nav *')]
      .filter((e) => e.textContent?.trim() === label)
      .pop();
    const start = performance.now();
    /** @type {HTMLElement} */ (entry).click();
  });
}

/** @param {number[]} values */
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const lo = sorted[Math.floor((sorted.length - 1) / 2)] ?? NaN;
  const hi = sorted[Math.ceil((sorted.length - 1) / 2)] ?? NaN;
  return (lo + hi) / 2;
}

/**
 * The runs of one bench: each run visits the settings page between the measured visits,
 * so that every measured visit builds its page anew.
 * @param {(request: Parameters<typeof navigateAndMark>[0]) => Promise<Record<string, number>>} visit
 * @param {{ skills: number, charts: number, runs: number }} size
 */
export async function measureRuns(visit, { skills, charts, runs }) {
  const settings = { settings: { selector: '.settings', count: 1 } };
  /** @type {Record<string, number>[]} */
  const samples = [];
  for (let i = 0; i < runs; i += 1) {
    await visit({ label: '设置', marks: settings });
    const dashboard = await visit({
      label: '仪表盘',
      marks: {
        'dashboard cards': { selector: '.stat-card', count: 4 },
        'dashboard charts': { selector: 'svg[role="img"]', count: charts },
      },
    });
    await visit({ label: '设置', marks: settings });
    const list = await visit({
      label: '技能树',
      marks: { 'skill list': { selector: '[aria-label^="编辑技能 "]', count: skills } },
    });
    await visit({ label: '设置', marks: settings });
    const map = await visit({
      label: '技能树',
      marks: { 'skill map': { selector: '[data-skill-id]', count: skills } },
      then: '图谱',
    });
    samples.push({ ...dashboard, ...list, ...map });
  }
  return samples;
}

/** Prints the medians, and ratios taken within each run. @param {Record<string, number>[]} samples */
export function report(samples) {
  const keys = Object.keys(samples[0] ?? {});
  console.table(
    Object.fromEntries(
      keys.map((k) => [
        k,
        { 'navigation → painted, ms': median(samples.map((s) => s[k] ?? NaN)).toFixed(1) },
      ]),
    ),
  );
  // The machine's load changes between runs far more than within one.
  const ratio = (/** @type {string} */ a, /** @type {string} */ b) =>
    median(samples.map((s) => (s[a] ?? NaN) / (s[b] ?? NaN))).toFixed(2);
  console.log(
    `dashboard with charts / its stat cards alone: ×${ratio('dashboard charts', 'dashboard cards')}`,
  );
  console.log(`skill map / skill list: ×${ratio('skill map', 'skill list')}`);
  console.log(`skill map / dashboard stat cards: ×${ratio('skill map', 'dashboard cards')}`);
}
