// @ts-check
// The same figures as bench/pictures.mjs in the real app: lumenvine-automation (the app
// built so that WebKitWebDriver may drive it) on a scratch home, under the display in
// DISPLAY. Prints figures only.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fillAccount, ICONS, PALETTE } from '../e2e/seed.mjs';
import { measureRuns, navigateAndMark, report } from './marks.mjs';

const SKILLS = Number(process.env.BENCH_SKILLS ?? 1000);
const CATEGORIES = Number(process.env.BENCH_CATEGORIES ?? 20);
const RUNS = Number(process.env.BENCH_RUNS ?? 10);
const app = process.env.LUMENVINE_AUTOMATION;
if (!app || !process.env.DISPLAY) throw new Error('LUMENVINE_AUTOMATION and DISPLAY must be set');

/** @returns {Promise<number>} */
async function freePort() {
  const server = createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const address = server.address();
  server.close();
  return typeof address === 'object' && address ? address.port : 0;
}

const home = await mkdtemp(join(tmpdir(), 'lumenvine-bench-home-'));
for (const dir of ['data', 'cache', 'config', 'run']) await mkdir(join(home, dir), { mode: 0o700 });
const port = await freePort();
const { DBUS_SESSION_BUS_ADDRESS: _bus, ...inherited } = process.env;
const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
  stdio: 'ignore',
  env: {
    ...inherited,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_RUNTIME_DIR: join(home, 'run'),
    NO_AT_BRIDGE: '1',
  },
});

const base = `http://127.0.0.1:${port}`;
/** @param {string} method @param {string} path @param {unknown} [body] */
async function wd(method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: method === 'POST' ? JSON.stringify(body ?? {}) : undefined,
  });
  const { value } = /** @type {{ value: any }} */ (await response.json());
  if (value && typeof value === 'object' && 'error' in value)
    throw new Error(`${path}: ${JSON.stringify(value)}`);
  return value;
}

let session = '';
/**
 * Runs `fn(arg)` in the page and resolves with what its promise resolves with.
 * @template A, R
 * @param {(arg: A) => Promise<R>} fn
 * @param {A} arg
 * @returns {Promise<R>}
 */
async function inPage(fn, arg) {
  const script = `const [arg, done] = arguments;
    (${fn.toString()})(arg).then((value) => done({ value }), (error) => done({ error: String(error) }));`;
  const answer = await wd('POST', `/session/${session}/execute/async`, { script, args: [arg] });
  if ('error' in answer) throw new Error(answer.error);
  return answer.value;
}

/** Resolves once `test()` holds in the page. @param {string} test */
async function until(test) {
  for (let i = 0; i < 300; i += 1) {
    if (
      await wd('POST', `/session/${session}/execute/sync`, { script: `return Boolean(${test});`, args: [] })
    )
      return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`never held: ${test}`);
}

try {
  for (let i = 0; ; i += 1) {
    try {
      await fetch(`${base}/status`);
      break;
    } catch (error) {
      if (i > 100) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  session = (
    await wd('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: app, args: [] },
          timeouts: { pageLoad: 10000, script: 120000 },
        },
      },
    })
  ).sessionId;

  // A fresh account straight through the bridge, then the main layout by the setup form.
  await until(`document.querySelector('input[placeholder="确认密码"]')`);
  await wd('POST', `/session/${session}/execute/sync`, {
    script: `for (const placeholder of ['主密码', '确认密码']) {
        const field = document.querySelector('input[placeholder="' + placeholder + '"]');
        field.value = 'bench password';
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '创建密码').click();`,
    args: [],
  });
  await until(`document.querySelector('nav')`);
  const seeded = await inPage(fillAccount, {
    categories: CATEGORIES,
    skills: SKILLS,
    palette: PALETTE,
    icons: ICONS,
  });
  const daily = await inPage(
    () =>
      window.__lumenvine.invoke('get_progress_overview', { utc_offset_minutes: 0 }).then(
        () => true,
        () => false,
      ),
    undefined,
  );
  const charts = daily ? 3 : 2;
  console.log(
    `real app: ${seeded.skills.length} skills in ${seeded.categories.length} categories; ` +
      `${charts} charts (${daily ? 'with' : 'without'} the daily summary); median of ${RUNS} runs`,
  );
  report(
    await measureRuns((request) => inPage(navigateAndMark, request), { skills: SKILLS, charts, runs: RUNS }),
  );
} finally {
  if (session) await wd('DELETE', `/session/${session}`).catch(() => {});
  driver.kill('SIGTERM');
  await once(driver, 'exit');
  await rm(home, { recursive: true, force: true });
}
