// @ts-check
// Restoring, history, the master password change and the locks, against lumenvine-devserver
// through headless Chromium. The steps of each group build on each other and run in order.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, startDevserver } from './harness.mjs';

/** @typedef {import('playwright-core').Page} Page */
/** @typedef {import('playwright-core').Locator} Locator */

const PASSWORD = 'first password';
const NEW_PASSWORD = '新的 password';

/**
 * Polls until the locator's text matches: the page answers asynchronously.
 * @param {Locator} locator
 * @param {string | RegExp} expected
 */
async function expectText(locator, expected, timeout = 5000) {
  const deadline = Date.now() + timeout;
  let last = '';
  for (;;) {
    last = await locator.innerText({ timeout: 500 }).catch(() => '<absent>');
    if (typeof expected === 'string' ? last === expected : expected.test(last)) return;
    if (Date.now() > deadline) assert.fail(`text ${JSON.stringify(last)} does not match ${expected}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * A devserver on a fresh data directory and a browser page that has set the master password,
 * recording the names of the commands it sends.
 * @param {{ fakeClock?: boolean }} options
 */
function session({ fakeClock = false } = {}) {
  const state = {
    /** @type {Awaited<ReturnType<typeof startDevserver>>} */ server: /** @type {any} */ (null),
    /** @type {Awaited<ReturnType<typeof launchBrowser>>} */ browser: /** @type {any} */ (null),
    /** @type {Page} */ page: /** @type {any} */ (null),
    /** @type {string[]} */ sent: [],
  };
  before(async () => {
    state.server = await startDevserver();
    state.browser = await launchBrowser();
    state.page = await state.browser.context.newPage();
    // Installed before the page loads, so that its timers and Date are the fake ones;
    // the fake time still runs on by itself until a test moves it.
    if (fakeClock) await state.page.clock.install();
    state.page.on('request', (request) => {
      const match = /\/invoke\/([a-z_]+)$/.exec(request.url());
      if (match?.[1]) state.sent.push(match[1]);
    });
    await state.page.goto(state.server.url);
    const page = state.page;
    await page.getByPlaceholder('确认密码', { exact: true }).waitFor();
    await page.getByPlaceholder('主密码', { exact: true }).fill(PASSWORD);
    await page.getByPlaceholder('确认密码', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: '创建密码', exact: true }).click();
    await page.getByRole('heading', { name: '仪表盘', exact: true }).waitFor();
  });
  after(async () => {
    await state.browser?.close();
    await state.server?.stop();
  });
  return state;
}

/** @param {Page} page */
function controls(page) {
  return {
    toast: () => page.getByRole('alert'),
    nav: (/** @type {string} */ label) => page.getByRole('navigation').getByText(label, { exact: true }),
    button: (/** @type {string} */ name) => page.getByRole('button', { name, exact: true }),
    heading: (/** @type {string} */ name) => page.getByRole('heading', { name, exact: true }),
    labelled: (/** @type {string} */ label) => page.getByLabel(label, { exact: true }),
    unlockForm: () => page.getByText('输入主密码解锁', { exact: true }),
    /** Calls a command through the page's own bridge; resolves with its result or its error text. */
    invoke: (/** @type {string} */ command, args = {}) =>
      page.evaluate(
        ([name, values]) => window.__lumenvine.invoke(name, values).catch((reason) => `rejected: ${reason}`),
        /** @type {const} */ ([command, args]),
      ),
    async unlockWith(/** @type {string} */ password) {
      await page.getByPlaceholder('主密码', { exact: true }).fill(password);
      await page.getByRole('button', { name: '解锁', exact: true }).click();
    },
    /** Runs the action and waits for the answer to the command it sends. */
    async answered(/** @type {string} */ command, /** @type {() => Promise<unknown>} */ action) {
      await Promise.all([page.waitForResponse((r) => r.url().endsWith(`/invoke/${command}`)), action()]);
    },
  };
}

describe('auto-lock and the lock of the desktop shell', () => {
  const s = session({ fakeClock: true });
  /** @type {ReturnType<typeof controls>} */
  let ui;
  const locks = () => s.sent.filter((name) => name === 'lock').length;
  // Locked now, or still unlocked: asked of the backend itself.
  const backendLocked = async () => (await ui.invoke('is_unlocked')) === false;
  // The page's time stands still from here on; this lets a few frames pass so that the
  // page's effects (such as a page's load) run.
  const frames = () => s.page.clock.runFor(100);
  const unlockOnSettings = () =>
    ui.answered('get_settings', async () => {
      await ui.unlockWith(PASSWORD);
      await ui.heading('设置').waitFor(); // the page is kept across the lock
      await frames();
    });

  before(async () => {
    ui = controls(s.page);
    const now = await s.page.evaluate(() => Date.now());
    await s.page.clock.pauseAt(now + 1000);
  });

  it('locks after the default 5 minutes without input, counting from the last input', async () => {
    await ui.answered('get_settings', async () => {
      await ui.nav('设置').click();
      await frames();
    });
    await s.page.clock.fastForward('04:50');
    await s.page.mouse.move(200, 200);
    await s.page.clock.fastForward('04:50');
    assert.equal(await backendLocked(), false);
    await s.page.clock.fastForward('00:15');
    await ui.unlockForm().waitFor();
    assert.equal(locks(), 1);
    assert.equal(await backendLocked(), true);
  });

  it('applies a saved value at once, and counts a value below 1 as 1 minute', async () => {
    await unlockOnSettings();
    await ui.labelled('自动锁定（分钟）').fill('-3');
    await ui.button('保存设置').click();
    await ui.button('已保存 ✓').waitFor();
    await s.page.clock.fastForward('00:59');
    assert.equal(await backendLocked(), false);
    await s.page.clock.fastForward('00:02');
    await ui.unlockForm().waitFor();
    assert.equal(locks(), 2);
    assert.equal(await backendLocked(), true);
  });

  it('counts the time the machine slept, even when input comes first', async () => {
    await unlockOnSettings();
    // Asleep: the wall clock moves on and no timer fires.
    const now = await s.page.evaluate(() => Date.now());
    await s.page.clock.setSystemTime(now + 3 * 60_000);
    assert.equal(await backendLocked(), false);
    await s.page.keyboard.press('Shift');
    await ui.unlockForm().waitFor();
    assert.equal(locks(), 3);
    assert.equal(await backendLocked(), true);
  });

  it('shows the unlock form at once when the shell has locked the session', async () => {
    await unlockOnSettings();
    await s.page.evaluate(() => window.dispatchEvent(new Event('lumenvine:locked')));
    await ui.unlockForm().waitFor();
    await s.page.clock.fastForward('10:00');
    // The shell has locked the backend itself, and no idle timer runs behind the unlock form.
    assert.equal(locks(), 3);
    await unlockOnSettings();
  });
});

describe('restore, history and the master password', () => {
  const s = session();
  /** @type {ReturnType<typeof controls>} */
  let ui;
  /** The export document as the first download saved it. */
  let exported = '';

  before(() => {
    ui = controls(s.page);
  });

  const downloadExport = async () => {
    const [file] = await Promise.all([s.page.waitForEvent('download'), ui.button('导出数据').click()]);
    return readFile(/** @type {string} */ (await file.path()), 'utf8');
  };
  const importFile = async (/** @type {string} */ text) => {
    const [chooser] = await Promise.all([s.page.waitForEvent('filechooser'), ui.button('导入数据').click()]);
    await chooser.setFiles({
      name: 'skills_export.json',
      mimeType: 'application/json',
      buffer: Buffer.from(text),
    });
  };
  /** The history rows of the open skill dialog as "level progress target", top to bottom. */
  const historyRows = async () => {
    const region = s.page.getByRole('region', { name: '历史记录' });
    await region.waitFor();
    const rows = await region.getByRole('row').allInnerTexts();
    return rows.slice(1).map((row) => row.split('\t').slice(1).join(' '));
  };
  const editSkill = async (/** @type {string} */ name, /** @type {Record<string, string>} */ fields) => {
    await ui.button(`编辑技能 ${name}`).click();
    await ui.heading('编辑技能').waitFor();
    for (const [label, value] of Object.entries(fields)) {
      const field = label === '技能名称 *' ? s.page.getByPlaceholder(label) : ui.labelled(label);
      await field.fill(value);
    }
    await ui.button('保存').click();
    await s.page.getByRole('dialog').waitFor({ state: 'detached' });
  };

  it('keeps every change of level, progress or target, newest first', async () => {
    await ui.invoke('create_category', { req: { name: '前端' } });
    const [category] = /** @type {{ id: string }[]} */ (await ui.invoke('get_categories'));
    await ui.invoke('create_skill', { req: { category_id: category?.id, name: 'CSS' } });
    await ui.nav('技能树').click();
    await editSkill('CSS', { 当前等级: '2' });
    await editSkill('CSS', { '进度 %': '50' });
    await editSkill('CSS', { '技能名称 *': 'CSS3' }); // a new name is no new state
    await editSkill('CSS3', { 目标等级: '4' });

    await ui.button('编辑技能 CSS3').click();
    assert.deepEqual(await historyRows(), ['2 50% 5 → 4', '2 0% → 50% 5', '1 → 2 0% 5', '1 0% 5']);
    assert.equal(await s.page.getByRole('button', { name: /^显示全部/ }).count(), 0);
    await ui.button('取消').click();

    const [skill] = /** @type {any[]} */ (await ui.invoke('get_skills'));
    for (let progress = 51; progress <= 70; progress += 1) {
      await ui.invoke('update_skill', { req: { ...skill, progress } });
    }
    await ui.button('编辑技能 CSS3').click();
    const recent = await historyRows();
    assert.deepEqual([recent.length, recent[0], recent[19]], [20, '2 69% → 70% 4', '2 50% → 51% 4']);
    await ui.button('显示全部 24 条').click();
    const all = await historyRows();
    assert.deepEqual([all.length, all[23]], [24, '1 0% 5']);
    await ui.button('取消').click();
  });

  it('restores an export after a wipe, byte for byte', async () => {
    await ui.nav('设置').click();
    exported = await downloadExport();
    await ui.button('清除所有数据').click();
    await s.page.getByPlaceholder('确认密码', { exact: true }).fill(PASSWORD);
    await s.page.getByPlaceholder('主密码', { exact: true }).fill(PASSWORD);
    await s.page.getByPlaceholder('确认密码', { exact: true }).press('Enter');
    await ui.heading('设置').waitFor();

    await importFile(exported);
    await ui.button('已导入 1 个分类、1 个技能').waitFor();
    await ui.button('导入数据').waitFor({ timeout: 4000 });
    assert.equal(await downloadExport(), exported);
  });

  it('refuses a broken document in the toast and changes nothing', async () => {
    const broken = [
      'not json at all',
      '{"skills": []}',
      JSON.stringify({ ...JSON.parse(exported), skills: [{ id: 'x' }] }),
    ];
    for (const [index, text] of broken.entries()) {
      await ui.answered('import_data', () => importFile(text));
      assert.equal(s.sent.filter((name) => name === 'import_data').length, 2 + index);
      await expectText(ui.toast(), /^导入失败: \S/);
    }
    assert.equal(await downloadExport(), exported);
  });

  it('changes the master password', async () => {
    const fill = async (/** @type {string[]} */ [current = '', next = '', confirmation = '']) => {
      await ui.labelled('当前密码').fill(current);
      await ui.labelled('新密码').fill(next);
      await ui.labelled('确认新密码').fill(confirmation);
    };
    await fill([PASSWORD, NEW_PASSWORD, `${NEW_PASSWORD}!`]);
    await ui.button('修改密码').click();
    await expectText(ui.toast(), '两次密码不一致');
    assert.equal(s.sent.includes('change_master_password'), false);

    await fill(['wrong', NEW_PASSWORD, NEW_PASSWORD]);
    await ui.button('修改密码').click();
    await expectText(ui.toast(), '主密码错误');

    await fill([PASSWORD, NEW_PASSWORD, NEW_PASSWORD]);
    await ui.labelled('确认新密码').press('Enter');
    await ui.button('已修改 ✓').waitFor();
    for (const label of ['当前密码', '新密码', '确认新密码']) {
      assert.equal(await ui.labelled(label).inputValue(), '');
    }

    await ui.button('锁定').click();
    await ui.unlockWith(PASSWORD);
    await expectText(ui.toast(), '主密码错误');
    await ui.unlockWith(NEW_PASSWORD);
    await ui.heading('设置').waitFor();
  });
});

describe("a save that meets the backend's own lock", () => {
  const s = session();
  /** @type {ReturnType<typeof controls>} */
  let ui;
  before(() => {
    ui = controls(s.page);
  });

  it('keeps the dialog filled under the unlock form, and saves after unlocking', async () => {
    const name = () => s.page.getByPlaceholder('分类名称 *', { exact: true });
    await ui.nav('技能树').click();
    await ui.button('新建分类').click();
    await name().fill('算法');
    // The backend locks itself behind the page's back, as after its idle time.
    assert.equal(await ui.invoke('lock'), null);
    await ui.button('保存').click();
    await ui.unlockForm().waitFor();
    assert.equal(await name().inputValue(), '算法');

    await ui.unlockWith(PASSWORD);
    await ui.unlockForm().waitFor({ state: 'detached' });
    assert.equal(await name().inputValue(), '算法');
    await ui.answered('create_category', () => ui.button('保存').click());
    await name().waitFor({ state: 'detached' });
    const categories = /** @type {{ name: string }[]} */ (await ui.invoke('get_categories'));
    assert.deepEqual(
      categories.map((category) => category.name),
      ['算法'],
    );
  });
});
