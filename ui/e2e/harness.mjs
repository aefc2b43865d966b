// @ts-check
// Shared by the end-to-end suite and the first-paint figure: a devserver on a fresh data
// directory, and headless Chromium on a fresh profile.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/** The window size of the desktop app. */
export const VIEWPORT = { width: 960, height: 680 };

/**
 * Starts lumenvine-devserver serving the built page; resolves with the URL it prints
 * (which carries the bridge token in its fragment). The token is handed over in the
 * environment, never on the command line, where every local user could read it.
 */
export async function startDevserver() {
  const binary = process.env.LUMENVINE_DEVSERVER;
  if (!binary) throw new Error('LUMENVINE_DEVSERVER must name the lumenvine-devserver binary');
  const assets = process.env.LUMENVINE_UI_DIST ?? join(uiDir, 'dist');
  const dataDir = await mkdtemp(join(tmpdir(), 'lumenvine-e2e-data-'));
  const token = randomBytes(32).toString('hex');
  const child = spawn(binary, ['--data-dir', dataDir, '--port', '0', '--assets', assets], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, LUMENVINE_DEVSERVER_TOKEN: token },
  });
  const exited = once(child, 'exit');
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await exited;
    }
    await rm(dataDir, { recursive: true, force: true });
  };

  try {
    const url = await new Promise((resolveUrl, reject) => {
      const timer = setTimeout(() => reject(new Error('devserver did not start within 20 s')), 20_000);
      const lines = createInterface({ input: /** @type {import('node:stream').Readable} */ (child.stdout) });
      lines.once('line', (line) => {
        clearTimeout(timer);
        const printed = /^http:\/\/127\.0\.0\.1:\d+\/#token=(\S+)$/.exec(line);
        if (printed && printed[1] === token) resolveUrl(line);
        else reject(new Error(`unexpected devserver output: ${line}`));
      });
      exited.then(([code]) => {
        clearTimeout(timer);
        reject(new Error(`devserver exited with ${code}`));
      });
    });
    return { url: /** @type {string} */ (url), dataDir, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** Headless Chromium with a profile of its own, removed on close. */
export async function launchBrowser() {
  const userDataDir = await mkdtemp(join(tmpdir(), 'lumenvine-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: VIEWPORT,
    acceptDownloads: true,
    colorScheme: 'light',
  });
  // An uncaught error in a page shows in the run's output, so that a step that fails says why.
  context.on('page', (page) =>
    page.on('pageerror', (error) => console.error(`[page error] ${error.stack ?? error}`)),
  );
  return {
    context,
    async close() {
      await context.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

/**
 * Where the end-to-end runs leave their pictures, when asked to (the tracked ones in
 * docs/screenshots change only on purpose).
 */
export const screenshotDir = process.env.LUMENVINE_SCREENSHOTS || undefined;

/**
 * Saves the page in both themes as `<name>-light.png` and `<name>-dark.png`.
 * @param {import('playwright-core').Page} page
 * @param {string} name
 */
export async function screenshots(page, name) {
  if (!screenshotDir) return;
  await mkdir(screenshotDir, { recursive: true });
  // No error toast in the pictures: each goes after at most 3 s.
  await page.getByRole('alert').waitFor({ state: 'detached', timeout: 4000 });
  // Nor an offer to undo, which goes after 8 s.
  await page.locator('.undo-toast').waitFor({ state: 'detached', timeout: 10000 });
  // Nor a focus ring or hover state, so that the pictures change only when the page does.
  await page.evaluate(() => /** @type {HTMLElement | null} */ (document.activeElement)?.blur());
  await page.mouse.move(0, 0);
  for (const colorScheme of /** @type {const} */ (['light', 'dark'])) {
    await page.emulateMedia({ colorScheme });
    await page.screenshot({ path: join(screenshotDir, `${name}-${colorScheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

/**
 * The skill tree's toolbar as laid out now: how many rows its controls take, each control's
 * width, and whether the search field's text keeps clear of the count at its end.
 * @param {import('playwright-core').Page} page
 */
export async function toolbarLayout(page) {
  return page.evaluate(() => {
    const bar = /** @type {HTMLElement} */ (document.querySelector('.tree-toolbar'));
    const boxes = [...bar.children].map((c) => c.getBoundingClientRect());
    // Controls of one row share their middle (they are centred), give or take a pixel.
    const middles = boxes.map((box) => (box.top + box.bottom) / 2).sort((a, b) => a - b);
    const rows = middles.filter((m, i) => i === 0 || m - (middles[i - 1] ?? m) > 2).length;
    const search = /** @type {HTMLElement} */ (bar.querySelector('input[type="search"]'));
    const count = /** @type {HTMLElement} */ (bar.querySelector('.tree-results'));
    const textEnd = search.getBoundingClientRect().right - parseFloat(getComputedStyle(search).paddingRight);
    return {
      rows,
      widths: boxes.map((box) => Math.round(box.width)),
      countClear: count.textContent === '' || textEnd <= count.getBoundingClientRect().left - 2,
    };
  });
}
