// @ts-check
// The page against the real backend: lumenvine-devserver on a fresh data directory,
// driven through headless Chromium. The steps build on each other and run in order.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, screenshots, startDevserver } from './harness.mjs';

/** @typedef {import('playwright-core').Page} Page */
/** @typedef {import('playwright-core').Locator} Locator */

const PASSWORD = 'correct horse battery';

/**
 * Polls until the locator's text matches: the page answers asynchronously.
 * @param {Locator} locator
 * @param {string | RegExp} expected
 */
async function expectText(locator, expected, timeout = 5000) {
  const deadline = Date.now() + timeout;
  let last = '';
  for (;;) {
    try {
      last = await locator.innerText({ timeout: 500 });
    } catch (error) {
      last = `<${error instanceof Error ? error.message.split('\n')[0] : error}>`;
    }
    const ok = typeof expected === 'string' ? last === expected : expected.test(last);
    if (ok) return;
    if (Date.now() > deadline) assert.fail(`text ${JSON.stringify(last)} does not match ${expected}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * @param {Locator} locator
 * @param {string} expected
 */
async function expectValue(locator, expected, timeout = 5000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await locator.inputValue();
    if (value === expected) return;
    if (Date.now() > deadline)
      assert.fail(`value ${JSON.stringify(value)} is not ${JSON.stringify(expected)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('page against lumenvine-devserver', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {Page} */
  let page;
  /** Names of the commands the page sent, in order. */
  const sent = /** @type {string[]} */ ([]);

  const toast = () => page.getByRole('alert');
  const nav = (/** @type {string} */ label) => page.getByRole('navigation').getByText(label, { exact: true });
  const button = (/** @type {string} */ name) => page.getByRole('button', { name, exact: true });
  const group = (/** @type {string} */ name) => page.getByRole('group', { name, exact: true });
  const dialog = () => page.getByRole('dialog');
  const heading = (/** @type {string} */ name) => page.getByRole('heading', { name, exact: true });
  const field = (/** @type {string} */ placeholder) => page.getByPlaceholder(placeholder, { exact: true });
  // The value under a dashboard card's label.
  const card = (/** @type {string} */ label) => page.getByText(label, { exact: true }).locator('xpath=..');
  const overviewRow = (/** @type {string} */ name) =>
    page.getByText(name, { exact: true }).locator('xpath=..');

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

  it('shows the setup form on first start', async () => {
    await page.goto(server.url);
    await page.getByText('设置主密码以保护数据', { exact: true }).waitFor();
    await heading('星枝录').waitFor();
    await field('确认密码').waitFor();
    await button('创建密码').waitFor();
    assert.equal(await page.title(), '星枝录');
    assert.deepEqual(sent, ['get_preferences', 'check_has_master_password', 'get_wipe_recovery']);
  });

  it('refuses a confirmation that differs, and ignores Enter in the password field', async () => {
    await field('主密码').fill(PASSWORD);
    await field('主密码').press('Enter');
    await field('确认密码').fill(`${PASSWORD}!`);
    await button('创建密码').click();
    await expectText(toast(), '两次密码不一致');
    assert.deepEqual(sent, ['get_preferences', 'check_has_master_password', 'get_wipe_recovery']);
    await page.getByText('设置主密码以保护数据', { exact: true }).waitFor();
  });

  it('shows both fields in the clear with the one toggle', async () => {
    await page.getByRole('button', { name: '显示密码' }).click();
    assert.equal(await field('主密码').getAttribute('type'), 'text');
    assert.equal(await field('确认密码').getAttribute('type'), 'text');
    await page.getByRole('button', { name: '隐藏密码' }).click();
    assert.equal(await field('确认密码').getAttribute('type'), 'password');
  });

  it('sets the password and opens the empty dashboard', async () => {
    await field('确认密码').fill(PASSWORD);
    await field('确认密码').press('Enter');
    await heading('仪表盘').waitFor();
    await expectText(card('技能总数'), /^技能总数\s+0$/);
    await expectText(card('分类数'), /^分类数\s+0$/);
    await expectText(card('平均等级'), /^平均等级\s+0\.0$/);
    await expectText(card('已精通'), /^已精通\s+0$/);
    await page.getByText('暂无数据', { exact: true }).waitFor();
  });

  it('creates and edits categories', async () => {
    await nav('技能树').click();
    await page.getByText('暂无分类，点击上方按钮创建', { exact: true }).waitFor();

    await button('新建分类').click();
    await heading('新建分类').waitFor();
    await button('保存').click();
    await expectText(toast(), '请输入分类名称');
    await field('分类名称 *').fill('前端');
    await field('图标 (emoji)').fill('🎨');
    await page.getByRole('radio', { name: '橙色' }).check();
    await button('保存').click();
    await dialog().waitFor({ state: 'detached' });
    await expectText(group('前端').getByText('0 技能'), '0 技能');

    // A name alone: the backend fills in its default icon and colour.
    await button('新建分类').click();
    await field('分类名称 *').fill('后端');
    await button('保存').click();
    await group('后端').waitFor();
    await expectText(group('后端').getByText('📚'), '📚');

    await group('后端').getByRole('button', { name: '编辑分类 后端' }).click();
    await heading('编辑分类').waitFor();
    assert.equal(await page.getByRole('radio', { name: '青色' }).isChecked(), true);
    await field('分类名称 *').fill('后端开发');
    await button('保存').click();
    await group('后端开发').waitFor();
    assert.equal(await group('后端').count(), 0);
    // New, so it opened although 前端 was open already; a click on its header closes and opens it.
    await group('后端开发').getByRole('button', { name: '添加技能' }).waitFor();
    await group('后端开发').getByText('后端开发', { exact: true }).click();
    await group('后端开发').getByRole('button', { name: '添加技能' }).waitFor({ state: 'detached' });
    await group('后端开发').getByText('后端开发', { exact: true }).click();
    await group('后端开发').getByRole('button', { name: '添加技能' }).waitFor();
  });

  it('creates, edits and deletes skills', async () => {
    /**
     * @param {string} category
     * @param {{ name: string, level?: string, progress?: string, target?: string, notes?: string }} skill
     */
    const addSkill = async (category, { name, level, progress, target, notes }) => {
      await group(category).getByRole('button', { name: '添加技能' }).click();
      await heading('添加技能').waitFor();
      await field('技能名称 *').fill(name);
      if (level) await page.getByLabel('当前等级').fill(level);
      if (progress) await page.getByLabel('进度 %').fill(progress);
      if (target) await page.getByLabel('目标等级').fill(target);
      if (notes) await field('备注').fill(notes);
      await button('保存').click();
      await dialog().waitFor({ state: 'detached' });
      await group(category).getByText(name, { exact: true }).waitFor();
    };

    await addSkill('前端', { name: 'CSS', level: '3', progress: '40', target: '4', notes: 'grid 与 flex' });
    await addSkill('前端', { name: 'HTML', level: '5', progress: '100', target: '5' });
    // A progress beyond 100 is refused with the reason under the field, and not saved.
    await group('后端开发').getByRole('button', { name: '添加技能' }).click();
    await field('技能名称 *').fill('Rust');
    await page.getByLabel('进度 %').fill('150');
    await expectText(page.getByText('进度须在 0–100 之间', { exact: true }), '进度须在 0–100 之间');
    await button('保存').click();
    await expectText(toast(), '进度须在 0–100 之间');
    // Typed text is discarded only after the question.
    await button('取消').click();
    await button('放弃').click();
    await dialog().waitFor({ state: 'detached' });
    await addSkill('后端开发', { name: 'Rust', level: '2', progress: '100' });
    await addSkill('后端开发', { name: 'Go' });
    await expectText(group('前端').getByText('2 技能'), '2 技能');
    await group('前端').getByText('中级', { exact: true }).waitFor();
    await group('后端开发').getByText('100%', { exact: true }).waitFor();

    // Emptying a number field shows its fallback at once.
    await group('前端').getByRole('button', { name: '编辑技能 CSS' }).click();
    await heading('编辑技能').waitFor();
    await expectValue(field('备注'), 'grid 与 flex');
    await page.getByLabel('目标等级').fill('');
    await expectValue(page.getByLabel('目标等级'), '5');
    await page.getByLabel('目标等级').fill('4');
    await page.getByLabel('当前等级').fill('4');
    await screenshots(page, 'skill-tree');
    await button('保存').click();
    await dialog().waitFor({ state: 'detached' });
    await group('前端').getByText('高级', { exact: true }).waitFor();

    await group('后端开发').getByRole('button', { name: '删除技能 Go' }).click();
    await group('后端开发').getByText('Go', { exact: true }).waitFor({ state: 'detached' });
    await group('后端开发').getByText('1 技能', { exact: true }).waitFor();
  });

  it('deletes a category together with its skills', async () => {
    await button('新建分类').click();
    await field('分类名称 *').fill('临时');
    await button('保存').click();
    await group('临时').waitFor();
    // Open at once, as a new category.
    await group('临时').getByRole('button', { name: '添加技能' }).click();
    await field('技能名称 *').fill('草稿');
    await button('保存').click();
    await group('临时').getByText('草稿', { exact: true }).waitFor();

    await group('临时').getByRole('button', { name: '删除分类 临时' }).click();
    await group('临时').waitFor({ state: 'detached' });
    const skills = /** @type {{ name: string }[]} */ (
      await page.evaluate(() => window.__lumenvine.invoke('get_skills', {}))
    );
    assert.deepEqual(skills.map((s) => s.name).sort(), ['CSS', 'HTML', 'Rust']);
  });

  it('shows the figures on the dashboard', async () => {
    await nav('仪表盘').click();
    await heading('仪表盘').waitFor();
    await expectText(card('技能总数'), /^技能总数\s+3$/);
    await expectText(card('分类数'), /^分类数\s+2$/);
    await expectText(card('平均等级'), /^平均等级\s+3\.7$/); // (4 + 5 + 2) / 3
    await expectText(card('已精通'), /^已精通\s+2$/);
    await expectText(overviewRow('前端'), /^🎨\s*前端\s+2 技能\s+Lv 4\.5$/);
    await expectText(overviewRow('后端开发'), /^📚\s*后端开发\s+1 技能\s+Lv 2\.0$/);
    await screenshots(page, 'dashboard');
  });

  it('locks, refuses a wrong password and returns to the same page', async () => {
    await nav('技能树').click();
    await group('前端').waitFor();
    await group('前端').getByText('前端', { exact: true }).click(); // collapse one group
    await page.getByText('锁定', { exact: true }).click();
    await page.getByText('输入主密码解锁', { exact: true }).waitFor();
    assert.equal(await field('确认密码').count(), 0);
    assert.equal(await field('主密码').inputValue(), '');
    await screenshots(page, 'lock');

    await field('主密码').fill('wrong password');
    await field('主密码').press('Enter');
    await expectText(toast(), '主密码错误');
    assert.equal(await field('主密码').inputValue(), 'wrong password');

    await field('主密码').fill(PASSWORD);
    await button('解锁').click();
    await heading('技能树').waitFor();
    // Freshly loaded: every group open again.
    await group('前端').getByRole('button', { name: '添加技能' }).waitFor();
    await group('后端开发').getByRole('button', { name: '添加技能' }).waitFor();
  });

  it('saves the settings and shows them on the next visit', async () => {
    await nav('设置').click();
    await heading('设置').waitFor();
    const autoLock = page.getByLabel('自动锁定（分钟）');
    const maxLevel = page.getByLabel('最大等级');
    await expectValue(autoLock, '5');
    await expectValue(maxLevel, '5');
    await autoLock.fill('90'); // outside the arrows' range, still stored
    await maxLevel.fill('0');
    await expectValue(maxLevel, '5');
    await maxLevel.fill('8');
    await button('保存设置').click();
    await button('已保存 ✓').waitFor();
    await button('保存设置').waitFor({ timeout: 4000 });

    await nav('仪表盘').click();
    await heading('仪表盘').waitFor();
    await nav('设置').click();
    await expectValue(page.getByLabel('自动锁定（分钟）'), '90');
    await expectValue(page.getByLabel('最大等级'), '8');
    await screenshots(page, 'settings');
  });

  it('exports exactly the text export_data returns', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), button('导出数据').click()]);
    assert.equal(download.suggestedFilename(), 'skills_export.json');
    const saved = await readFile(/** @type {string} */ (await download.path()));
    const text = /** @type {string} */ (
      await page.evaluate(() => window.__lumenvine.invoke('export_data', {}))
    );
    assert.ok(Buffer.from(text, 'utf8').equals(saved));
    assert.match(saved.toString('utf8'), /"icon": "🎨"/);
  });

  it('wipes everything and returns to setup, then reopens the settings page', async () => {
    await button('清除所有数据').click();
    await page.getByText('设置主密码以保护数据', { exact: true }).waitFor();
    await field('主密码').fill('new password');
    await field('确认密码').fill('new password');
    await button('创建密码').click();
    await heading('设置').waitFor();
    await expectValue(page.getByLabel('自动锁定（分钟）'), '5');
    await expectValue(page.getByLabel('最大等级'), '5');
    await nav('技能树').click();
    await page.getByText('暂无分类，点击上方按钮创建', { exact: true }).waitFor();
  });
});
