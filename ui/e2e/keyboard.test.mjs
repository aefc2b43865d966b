// @ts-check
// The page by keyboard alone, and the traps that used to save wrong data: stale dialog
// forms, number fields that turned 3 into 13, bars that kept their width, double presses.
// Against lumenvine-devserver on a fresh data directory; the steps build on each other.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, startDevserver } from './harness.mjs';

/** @typedef {import('playwright-core').Page} Page */

const PASSWORD = 'keyboard only';

/**
 * What has focus: its role or tag, its name (label, text or placeholder) and its value.
 * @param {Page} page
 */
function focused(page) {
  return page.evaluate(() => {
    const element = /** @type {HTMLElement | null} */ (document.activeElement);
    if (!element || element === document.body) return { role: 'none', name: '', value: '', inDialog: false };
    const input = /** @type {HTMLInputElement} */ (element);
    const labels = 'labels' in input && input.labels ? [...input.labels].map((l) => l.textContent) : [];
    return {
      role:
        element.getAttribute('role') ?? (input.type === 'radio' ? 'radio' : element.tagName.toLowerCase()),
      name: (
        element.getAttribute('aria-label') ??
        labels[0] ??
        (element.getAttribute('placeholder') || element.textContent) ??
        ''
      ).trim(),
      value: 'value' in input ? String(input.value) : '',
      inDialog: element.closest('[role="dialog"]') !== null,
    };
  });
}

/**
 * Presses Tab (or Shift+Tab) until the focused control has the given name.
 * @param {Page} page
 * @param {string | RegExp} name
 */
async function tabTo(page, name, { back = false, max = 40 } = {}) {
  const seen = [];
  for (let i = 0; i < max; i += 1) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const now = await focused(page);
    seen.push(now.name);
    if (typeof name === 'string' ? now.name === name : name.test(now.name)) return now;
  }
  assert.fail(`no ${back ? 'Shift+' : ''}Tab reached ${name}; passed ${JSON.stringify(seen)}`);
}

/**
 * Waits until the focused control has the given name.
 * @param {Page} page
 * @param {string} name
 */
async function expectFocus(page, name, timeout = 5000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const now = await focused(page);
    if (now.name === name) return now;
    if (Date.now() > deadline) assert.fail(`focus is on ${JSON.stringify(now)}, not ${name}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('keyboard only, against lumenvine-devserver', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {Page} */
  let page;
  /** Names of the commands the page sent, in order. */
  const sent = /** @type {string[]} */ ([]);

  const heading = (/** @type {string} */ name) => page.getByRole('heading', { name, exact: true });
  const group = (/** @type {string} */ name) => page.getByRole('group', { name, exact: true });
  const dialog = () => page.getByRole('dialog');
  /** @param {string} command */
  const invoke = (command, args = {}) =>
    page.evaluate(([c, a]) => window.__lumenvine.invoke(c, a), /** @type {const} */ ([command, args]));
  const skills = async () => /** @type {any[]} */ (await invoke('get_skills'));
  const categories = async () => /** @type {any[]} */ (await invoke('get_categories'));

  before(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on('request', (request) => {
      const match = /\/invoke\/([a-z_]+)$/.exec(request.url());
      if (match?.[1]) sent.push(match[1]);
    });
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('sets up: focus starts in 主密码, Enter moves on to 确认密码, Enter there submits', async () => {
    await page.goto(server.url);
    await page.getByText('设置主密码以保护数据', { exact: true }).waitFor();
    await expectFocus(page, '主密码');
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press('Enter');
    await expectFocus(page, '确认密码');
    // Tab goes from one field to the next, then to the show-password toggle, and back.
    await page.keyboard.press('Shift+Tab');
    await expectFocus(page, '主密码');
    await page.keyboard.press('Tab');
    await expectFocus(page, '确认密码');
    await page.keyboard.press('Tab');
    await expectFocus(page, '显示密码');
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(sent, ['get_preferences', 'check_has_master_password', 'get_wipe_recovery']);
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press('Enter');
    await heading('仪表盘').waitFor();
  });

  it('switches pages from the navigation list, which marks the shown page', async () => {
    const now = await tabTo(page, '技能树');
    assert.equal(now.role, 'button');
    await page.keyboard.press('Enter');
    await heading('技能树').waitFor();
    const current = page.getByRole('navigation').getByRole('button', { name: '技能树' });
    assert.equal(await current.getAttribute('aria-current'), 'page');
    assert.equal(
      await page.getByRole('navigation').getByRole('button', { name: '仪表盘' }).getAttribute('aria-current'),
      null,
    );
  });

  it('creates a category: first field focused, colour by arrow keys, Tab cycles, focus comes back', async () => {
    await tabTo(page, '新建分类');
    await page.keyboard.press('Enter');
    await heading('新建分类').waitFor();
    await expectFocus(page, '分类名称 *');
    await page.keyboard.type('前端');
    await tabTo(page, '图标 (emoji)');
    await page.keyboard.type('🎨');
    const first = await tabTo(page, '青色');
    assert.equal(first.role, 'radio');
    await page.keyboard.press('ArrowRight');
    await expectFocus(page, '橙色');
    assert.equal(await page.getByRole('radio', { name: '橙色' }).isChecked(), true);

    // Tab and Shift+Tab never leave the dialog.
    await tabTo(page, '保存');
    await page.keyboard.press('Tab');
    assert.deepEqual(await focused(page).then((f) => [f.name, f.inDialog]), ['关闭', true]);
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await focused(page).then((f) => [f.name, f.inDialog]), ['保存', true]);
    for (let i = 0; i < 8; i += 1) {
      await page.keyboard.press('Shift+Tab');
      assert.equal((await focused(page)).inDialog, true);
    }

    await tabTo(page, '保存');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    await expectFocus(page, '新建分类');
    await group('前端').waitFor();
    assert.deepEqual(
      (await categories()).map((c) => [c.name, c.icon, c.color]),
      [['前端', '🎨', '#ff9500']],
    );
  });

  it('adds a skill: Backspace then a digit replaces the fallback in each number field', async () => {
    await tabTo(page, '添加技能');
    await page.keyboard.press('Enter');
    await heading('添加技能').waitFor();
    await expectFocus(page, '技能名称 *');
    await page.keyboard.type('CSS');
    /** Each number field: its name, what Backspace leaves, the digits typed, the result. */
    const fields = /** @type {[string, string, string, string][]} */ ([
      ['当前等级', '1', '3', '3'],
      ['进度 %', '0', '40', '40'],
      ['目标等级', '5', '4', '4'],
    ]);
    for (const [name, fallback, digits, result] of fields) {
      await tabTo(page, name);
      await page.keyboard.press('End');
      await page.keyboard.press('Backspace');
      assert.equal((await focused(page)).value, fallback, `${name} after Backspace`);
      await page.keyboard.type(digits);
      assert.equal((await focused(page)).value, result, `${name} after typing ${digits}`);
    }
    await tabTo(page, '备注');
    await page.keyboard.type('grid');
    await tabTo(page, '保存');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    await expectFocus(page, '添加技能');
    await group('前端').getByText('中级', { exact: true }).waitFor();
    assert.deepEqual(
      (await skills()).map((s) => [s.name, s.level, s.progress, s.target_level, s.notes]),
      [['CSS', 3, 40, 4, 'grid']],
    );
  });

  it('edits the skill with the arrow keys of a number field', async () => {
    await tabTo(page, '编辑技能 CSS', { back: true });
    await page.keyboard.press('Enter');
    await heading('编辑技能').waitFor();
    await expectFocus(page, '技能名称 *');
    await tabTo(page, '当前等级');
    await page.keyboard.press('ArrowUp');
    assert.equal((await focused(page)).value, '4');
    await tabTo(page, '保存');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    await expectFocus(page, '编辑技能 CSS');
    await group('前端').getByText('高级', { exact: true }).waitFor();
  });

  it('restores an earlier version of the notes by keyboard', async () => {
    await tabTo(page, '编辑技能 CSS', { back: true });
    await page.keyboard.press('Enter');
    await heading('编辑技能').waitFor();
    await tabTo(page, '备注');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('flex');
    await tabTo(page, '保存');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    await expectFocus(page, '编辑技能 CSS');

    await page.keyboard.press('Enter');
    await heading('编辑技能').waitFor();
    await page.getByRole('list', { name: '备注的旧版本' }).waitFor();
    await tabTo(page, /^恢复 .+ 的版本$/);
    await page.keyboard.press('Enter');
    await page.getByText('flex', { exact: true }).waitFor();
    assert.equal(await page.getByPlaceholder('备注').inputValue(), 'grid');
    await tabTo(page, '保存');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    assert.deepEqual(
      (await skills()).map((s) => s.notes),
      ['grid'],
    );
  });

  it('collapses and expands the group with Space on its header', async () => {
    const toggle = await tabTo(page, /^🎨前端/, { back: true });
    assert.equal(toggle.role, 'button');
    const header = group('前端').locator('[aria-expanded]');
    assert.equal(await header.getAttribute('aria-expanded'), 'true');
    await page.keyboard.press('Space');
    await group('前端').getByText('CSS', { exact: true }).waitFor({ state: 'detached' });
    assert.equal(await header.getAttribute('aria-expanded'), 'false');
    await page.keyboard.press('Space');
    await group('前端').getByText('CSS', { exact: true }).waitFor();
    assert.equal(await header.getAttribute('aria-expanded'), 'true');
  });

  it('never lets a stale form into a new dialog', async () => {
    // Shift+Tab from an open "编辑技能" cannot reach the "添加技能" behind it ...
    await tabTo(page, '编辑技能 CSS');
    await page.keyboard.press('Enter');
    await heading('编辑技能').waitFor();
    for (let i = 0; i < 12; i += 1) {
      await page.keyboard.press('Shift+Tab');
      const now = await focused(page);
      assert.ok(now.inDialog, `Shift+Tab left the dialog for ${JSON.stringify(now)}`);
    }
    assert.equal(
      await page.locator('#root').evaluate((root) => /** @type {HTMLElement} */ (root).inert),
      true,
    );
    // A click on the dark layer does not close it; Escape does, as 取消, and so does 取消.
    await page.mouse.click(5, 5);
    await heading('编辑技能').waitFor();
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
    await expectFocus(page, '编辑技能 CSS');
    await page.keyboard.press('Enter');
    await heading('编辑技能').waitFor();
    await tabTo(page, '取消');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    await expectFocus(page, '编辑技能 CSS');
    assert.equal(
      await page.locator('#root').evaluate((root) => /** @type {HTMLElement} */ (root).inert),
      false,
    );

    // ... and the next opening starts from its own fresh form.
    await tabTo(page, '添加技能');
    await page.keyboard.press('Enter');
    await heading('添加技能').waitFor();
    const values = await Promise.all(
      ['技能名称 *', '备注'].map((p) => page.getByPlaceholder(p, { exact: true }).inputValue()),
    );
    const numbers = await Promise.all(
      ['当前等级', '进度 %', '目标等级'].map((l) => page.getByLabel(l, { exact: true }).inputValue()),
    );
    assert.deepEqual(
      [values, numbers],
      [
        ['', ''],
        ['1', '0', '5'],
      ],
    );
    await page.keyboard.type('HTML');
    await tabTo(page, '保存');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    await group('前端').getByText('HTML', { exact: true }).waitFor();
    assert.deepEqual((await skills()).map((s) => s.name).sort(), ['CSS', 'HTML']);
  });

  it('refuses a negative progress in the dialog, and draws a stored one as an empty bar', async () => {
    const fill = () =>
      group('前端')
        .locator('.skill-row', { hasText: 'CSS' })
        .locator('.progress-track')
        .evaluate((track) => getComputedStyle(track, '::after').width);
    assert.notEqual(await fill(), '0px');
    await tabTo(page, '编辑技能 CSS', { back: true });
    await page.keyboard.press('Enter');
    await heading('编辑技能').waitFor();
    await page.getByLabel('进度 %', { exact: true }).fill('-5');
    await page.getByText('进度须在 0–100 之间', { exact: true }).waitFor();
    // A refused number is typed text too: discarded after the question.
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: '放弃', exact: true }).click();
    await dialog().waitFor({ state: 'detached' });

    // The backend still takes one (as an import may bring it): it draws as an empty bar.
    const css = (await skills()).find((s) => s.name === 'CSS');
    assert.ok(css);
    await page.evaluate((req) => window.__lumenvine.invoke('update_skill', { req }), {
      ...css,
      progress: -5,
    });
    await page.getByRole('navigation').getByRole('button', { name: '仪表盘' }).click();
    await heading('仪表盘').waitFor();
    await page.getByRole('navigation').getByRole('button', { name: '技能树' }).click();
    await group('前端').getByText('-5%', { exact: true }).waitFor();
    assert.equal(await fill(), '0px');
  });

  it('deletes the skill from its trash button', async () => {
    await tabTo(page, '删除技能 HTML');
    await page.keyboard.press('Enter');
    await group('前端').getByText('HTML', { exact: true }).waitFor({ state: 'detached' });
    assert.deepEqual(
      (await skills()).map((s) => s.name),
      ['CSS'],
    );
  });

  it('locks from the sidebar and unlocks with one Enter in the focused field', async () => {
    await tabTo(page, '锁定');
    await page.keyboard.press('Enter');
    await page.getByText('输入主密码解锁', { exact: true }).waitFor();
    await expectFocus(page, '主密码');
    await page.keyboard.type(PASSWORD);
    const before = sent.filter((c) => c === 'unlock').length;
    // Two presses while the first is in flight: one Argon2 run, not two.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await heading('技能树').waitFor();
    assert.equal(sent.filter((c) => c === 'unlock').length - before, 1);
  });

  it('creates one record for a double click on 保存', async () => {
    const count = (await categories()).length;
    await page.getByRole('button', { name: '新建分类', exact: true }).click();
    await page.getByPlaceholder('分类名称 *', { exact: true }).fill('后端');
    await page.getByRole('button', { name: '保存', exact: true }).dblclick();
    await dialog().waitFor({ state: 'detached' });
    await group('后端').waitFor();
    assert.equal((await categories()).length, count + 1);

    // New, so it opens although 前端 was open already.
    assert.equal(await group('后端').locator('[aria-expanded]').getAttribute('aria-expanded'), 'true');
    await group('后端').getByRole('button', { name: '添加技能' }).click();
    await page.getByPlaceholder('技能名称 *', { exact: true }).fill('Rust');
    await page.getByRole('button', { name: '保存', exact: true }).dblclick();
    await group('后端').getByText('Rust', { exact: true }).waitFor();
    assert.deepEqual((await skills()).filter((s) => s.name === 'Rust').length, 1);
  });

  it('keeps settings fields to what the backend can hold, Backspace then digit included', async () => {
    await page.getByRole('navigation').getByRole('button', { name: '设置' }).click();
    await heading('设置').waitFor();
    for (const label of ['自动锁定（分钟）', '最大等级']) {
      const field = page.getByLabel(label, { exact: true });
      await field.fill('7');
      await field.press('End');
      await field.press('Backspace');
      assert.equal(await field.inputValue(), '5', `${label} after Backspace`);
      await field.press('3');
      assert.equal(await field.inputValue(), '3', `${label} after 3`);
    }
    // One more digit would leave the 32-bit range: the field keeps what it had.
    const autoLock = page.getByLabel('自动锁定（分钟）', { exact: true });
    await autoLock.fill('300000000');
    await autoLock.press('End');
    await autoLock.press('0');
    assert.equal(await autoLock.inputValue(), '300000000');
    await page.getByRole('button', { name: '保存设置', exact: true }).click();
    await page.getByRole('button', { name: '已保存 ✓', exact: true }).waitFor();
    assert.deepEqual(await invoke('get_settings'), { auto_lock_minutes: 300000000, max_level: 3 });
    assert.deepEqual(
      (await page.getByRole('alert').allInnerTexts()).filter((text) => /invalid/i.test(text)),
      [],
    );
  });

  it('wipes once for a double click, without a locked-app message', async () => {
    const wipes = sent.filter((c) => c === 'wipe_all_data').length;
    await page.getByRole('button', { name: '清除所有数据', exact: true }).dblclick();
    await page.getByText('设置主密码以保护数据', { exact: true }).waitFor();
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(sent.filter((c) => c === 'wipe_all_data').length - wipes, 1);
    assert.deepEqual(
      (await page.getByRole('alert').allInnerTexts()).filter((text) => text === '应用已锁定'),
      [],
    );
  });
});
