// @ts-check
// A dialog's text across the locks, and the question before it is discarded, against
// lumenvine-devserver through headless Chromium. The steps build on each other and run in order.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, startDevserver } from './harness.mjs';

/** @typedef {import('playwright-core').Page} Page */

const PASSWORD = 'dialog password';
const NAME = 'Rust 所有权';
const NOTES = '借用检查\n生命周期';

describe('a filled dialog across the locks and the close question', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {Page} */
  let page;
  const sent = /** @type {string[]} */ ([]);

  const button = (/** @type {string} */ name) => page.getByRole('button', { name, exact: true });
  const field = (/** @type {string} */ placeholder) => page.getByPlaceholder(placeholder, { exact: true });
  const group = (/** @type {string} */ name) => page.getByRole('group', { name, exact: true });
  const skillDialog = () => page.getByRole('dialog', { name: '添加技能', exact: true });
  const question = () => page.getByRole('alertdialog', { name: '放弃未保存的更改？', exact: true });
  const unlockForm = () => page.getByText('输入主密码解锁', { exact: true });
  // The page's time stands still once paused; this lets a few frames pass.
  const frames = () => page.clock.runFor(100);

  const unlock = async () => {
    await page.getByPlaceholder('主密码', { exact: true }).fill(PASSWORD);
    await button('解锁').click();
    await unlockForm().waitFor({ state: 'detached' });
  };
  const expectFilled = async () => {
    await skillDialog().waitFor();
    assert.equal(await field('技能名称 *').inputValue(), NAME);
    assert.equal(await field('备注').inputValue(), NOTES);
  };
  // Nothing typed reaches the web view's storage, whichever lock kept it.
  const storedAnywhere = () =>
    page.evaluate(async () => {
      const stores = JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });
      const databases = await indexedDB.databases();
      return { stores, databases: databases.length };
    });

  before(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    // Before the page loads, so that the idle clock of the page is the fake one.
    await page.clock.install();
    page.on('request', (request) => {
      const match = /\/invoke\/([a-z_]+)$/.exec(request.url());
      if (match?.[1]) sent.push(match[1]);
    });
    await page.goto(server.url);
    await page.getByPlaceholder('确认密码', { exact: true }).waitFor();
    await page.getByPlaceholder('主密码', { exact: true }).fill(PASSWORD);
    await page.getByPlaceholder('确认密码', { exact: true }).fill(PASSWORD);
    await button('创建密码').click();
    await page.getByRole('heading', { name: '仪表盘', exact: true }).waitFor();
    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 1000);
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('saves a new category with Enter in its name field', async () => {
    await page.getByRole('navigation').getByText('技能树', { exact: true }).click();
    await frames();
    await button('新建分类').click();
    await field('分类名称 *').fill('系统编程');
    await field('分类名称 *').press('Enter');
    await group('系统编程').waitFor();
    assert.equal(sent.filter((name) => name === 'create_category').length, 1);
  });

  it('shows the skill dialog filled again after the idle lock and the unlock', async () => {
    await group('系统编程').getByRole('button', { name: '添加技能' }).click();
    await field('技能名称 *').fill(NAME);
    await field('备注').fill(NOTES);
    await page.clock.fastForward('05:01');
    await unlockForm().waitFor();
    // The data left the screen; the text stayed in the page's memory alone.
    assert.equal(await skillDialog().count(), 0);
    const stored = await storedAnywhere();
    assert.equal(stored.stores.includes('Rust'), false);
    assert.equal(stored.databases, 0);
    await unlock();
    await frames();
    await expectFilled();
    assert.equal(sent.includes('create_skill'), false);
  });

  it("keeps it across the shell's lock too", async () => {
    await page.evaluate(() => window.dispatchEvent(new Event('lumenvine:locked')));
    await unlockForm().waitFor();
    await unlock();
    await frames();
    await expectFilled();
  });

  it('Escape asks; 继续编辑 keeps the text, 放弃 closes sending nothing', async () => {
    await field('备注').press('Escape');
    await question().waitFor();
    assert.equal(await button('继续编辑').evaluate((b) => b === document.activeElement), true);
    await button('继续编辑').click();
    await question().waitFor({ state: 'detached' });
    await expectFilled();

    await button('取消').click();
    await question().waitFor();
    await button('放弃').click();
    await skillDialog().waitFor({ state: 'detached' });
    assert.equal(sent.includes('create_skill'), false);
    assert.equal(await group('系统编程').getByText(NAME).count(), 0);
  });

  it('an answer 应用已锁定 keeps the dialog under the unlock form; Ctrl+Enter saves it after', async () => {
    await group('系统编程').getByRole('button', { name: '添加技能' }).click();
    await field('技能名称 *').fill(NAME);
    await field('备注').fill(NOTES);
    // The backend locks by itself (its own idle time): the save meets the locked session.
    await page.evaluate(() => window.__lumenvine.invoke('lock', {}));
    await field('备注').press('Control+Enter');
    await unlockForm().waitFor();
    await unlock();
    await frames();
    await expectFilled();
    await field('备注').press('Control+Enter');
    await skillDialog().waitFor({ state: 'detached' });
    await group('系统编程').getByText(NAME, { exact: true }).waitFor();
    assert.equal(sent.filter((name) => name === 'create_skill').length, 2);
  });
});
