// @ts-check
// The wipe and its undoing against lumenvine-devserver through headless Chromium: the setup
// screen's recovery prompt restores with the old password or deletes for good, and the wipe of
// everything leaves no prompt. The steps build on each other and run in order.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, startDevserver } from './harness.mjs';

/** @typedef {import('playwright-core').Page} Page */
/** @typedef {import('playwright-core').Locator} Locator */

const PASSWORD = 'before the wipe';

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

describe('the wipe, undone from the setup screen', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {Page} */
  let page;

  const button = (/** @type {string} */ name) => page.getByRole('button', { name, exact: true });
  const field = (/** @type {string} */ placeholder) => page.getByPlaceholder(placeholder, { exact: true });
  const dialog = () => page.getByRole('dialog');
  const offer = () => page.getByRole('region', { name: /^可以恢复清除前的数据/ });
  const nav = (/** @type {string} */ label) => page.getByRole('navigation').getByText(label, { exact: true });
  const invoke = (/** @type {string} */ command, /** @type {Record<string, unknown>} */ args = {}) =>
    page.evaluate(([c, a]) => window.__lumenvine.invoke(c, a), /** @type {const} */ ([command, args]));

  /** @param {string} password */
  async function setUp(password) {
    await field('主密码').fill(password);
    await field('确认密码').fill(password);
    await button('创建密码').click();
  }

  before(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(server.url);
    await field('确认密码').waitFor();
    await setUp(PASSWORD);
    await page.getByRole('heading', { name: '仪表盘', exact: true }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('offers what the wipe kept on the setup screen, with its counts', async () => {
    const category = /** @type {{ id: string }} */ (
      await invoke('create_category', { req: { name: '前端' } })
    );
    await invoke('create_skill', { req: { category_id: category.id, name: 'CSS' } });
    await invoke('create_skill', { req: { category_id: category.id, name: 'HTML' } });
    await nav('设置').click();
    await button('清除所有数据').click();
    await page.getByText('设置主密码以保护数据', { exact: true }).waitFor();
    await expectText(offer(), /^可以恢复清除前的数据（1 个分类、2 个技能，\d{4}-\d{2}-\d{2} \d{2}:\d{2}）/);
    await offer().getByRole('button', { name: '恢复', exact: true }).waitFor();
    await offer().getByRole('button', { name: '永久删除', exact: true }).waitFor();
  });

  it('asks for the old password in a modal dialog and restores everything, unlocked', async () => {
    await offer().getByRole('button', { name: '恢复', exact: true }).click();
    const restore = dialog();
    assert.equal(await restore.getAttribute('aria-modal'), 'true');
    const password = restore.getByLabel('清除前的主密码', { exact: true });
    await password.fill('not it');
    await password.press('Enter');
    await expectText(page.getByRole('alert'), '主密码错误');
    assert.equal(await restore.count(), 1);

    await password.fill(PASSWORD);
    await restore.getByRole('button', { name: '恢复', exact: true }).click();
    await page.getByRole('heading', { name: '设置', exact: true }).waitFor();
    await nav('技能树').click();
    await page.getByRole('group', { name: '前端', exact: true }).waitFor();
    assert.equal(await invoke('get_wipe_recovery'), null);
    // The password of before the wipe is the master password again.
    await invoke('lock');
    await assert.rejects(invoke('unlock', { password: 'not it' }));
    await invoke('unlock', { password: PASSWORD });
    const backups = /** @type {{ reason: string }[]} */ (await invoke('list_backups'));
    assert.deepEqual(
      backups.map((b) => b.reason),
      ['before_wipe'],
    );
  });

  it('lists each backup with its reason and the time to the second', async () => {
    await page.reload();
    await field('主密码').fill(PASSWORD);
    await field('主密码').press('Enter');
    await nav('设置').click();
    await button('立即备份').click();
    const items = page.locator('.backup-item');
    await expectText(items.first(), /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} 手动备份 1 个分类、2 个技能/);
    await expectText(items.nth(1), /清除所有数据前/);
  });

  it('deletes the kept data for good only when asked twice', async () => {
    await button('清除所有数据').click();
    await offer().getByRole('button', { name: '永久删除', exact: true }).click();
    const confirm = dialog();
    await confirm.getByRole('button', { name: '取消', exact: true }).click();
    await offer().waitFor();
    await offer().getByRole('button', { name: '永久删除', exact: true }).click();
    await dialog().getByRole('button', { name: '永久删除', exact: true }).click();
    await offer().waitFor({ state: 'detached' });
    assert.deepEqual(await readdir(join(server.dataDir, 'backups')), []);
    await setUp('a new one');
    await page.getByRole('heading', { name: '设置', exact: true }).waitFor();
    await page.getByText('暂无备份', { exact: true }).waitFor();
  });

  it('deletes all data and backups after the master password, and offers nothing to restore', async () => {
    await button('立即备份').click();
    await page.locator('.backup-item').first().waitFor();
    await button('清除所有数据和备份').click();
    const wipe = dialog();
    assert.equal(await wipe.getAttribute('aria-modal'), 'true');
    await wipe.getByLabel('主密码', { exact: true }).fill('wrong');
    await wipe.getByRole('button', { name: '全部清除', exact: true }).click();
    await expectText(page.getByRole('alert'), '主密码错误');
    await wipe.getByLabel('主密码', { exact: true }).fill('a new one');
    await wipe.getByRole('button', { name: '全部清除', exact: true }).click();
    await page.getByText('设置主密码以保护数据', { exact: true }).waitFor();
    // Given its time to answer, the setup screen still offers nothing.
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await offer().count(), 0);
    assert.deepEqual(await readdir(join(server.dataDir, 'backups')), []);
  });
});
