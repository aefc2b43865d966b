// @ts-check
// Two machines, one folder: two devservers with data directories of their own sync through one
// folder. A makes the set from its settings, B joins it there with A's password; an edit on A
// shows on B's open skill tree after a sync, without a reload.
import assert from 'node:assert/strict';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, startDevserver } from './harness.mjs';

/** @typedef {import('playwright-core').Page} Page */

const PASSWORD_A = 'password of a';
const PASSWORD_B = 'password of b';

/**
 * A devserver and its page, unlocked on a new master password.
 * @param {Awaited<ReturnType<typeof launchBrowser>>} browser
 * @param {string} password
 */
async function machine(browser, password) {
  const server = await startDevserver();
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.getByPlaceholder('主密码', { exact: true }).fill(password);
  await page.getByPlaceholder('确认密码', { exact: true }).fill(password);
  await page.getByPlaceholder('确认密码', { exact: true }).press('Enter');
  await page.getByRole('heading', { name: '仪表盘', exact: true }).waitFor();
  return { server, page };
}

/** @param {Page} page */
const syncSection = (page) => page.getByRole('region', { name: '同步', exact: true });

/**
 * Opens the settings and sets the sync folder from the section.
 * @param {Page} page
 * @param {string} folder
 * @param {string} password
 */
async function setFolder(page, folder, password) {
  await page.getByRole('navigation').getByText('设置', { exact: true }).click();
  const section = syncSection(page);
  await section.getByLabel('文件夹的绝对路径').fill(folder);
  await section.getByLabel('同步密码', { exact: true }).fill(password);
  await section.getByRole('button', { name: '开始同步', exact: true }).click();
}

describe('two devservers syncing through one folder', () => {
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {Awaited<ReturnType<typeof machine>>} */
  let a;
  /** @type {Awaited<ReturnType<typeof machine>>} */
  let b;
  /** @type {string} */
  let folder;

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), 'lumenvine-e2e-sync-'));
    browser = await launchBrowser();
    a = await machine(browser, PASSWORD_A);
    b = await machine(browser, PASSWORD_B);
  });

  after(async () => {
    await browser?.close();
    await a?.server.stop();
    await b?.server.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it('makes the set on A under a sync password, and never in a folder that does not exist', async () => {
    const missing = join(folder, 'not', 'mounted');
    await setFolder(a.page, missing, PASSWORD_A);
    await syncSection(a.page)
      .getByRole('alert')
      .getByText(`同步失败: 文件夹不存在: ${missing}`, { exact: true })
      .waitFor();
    assert.deepEqual(await readdir(folder), []);

    await syncSection(a.page).getByLabel('文件夹的绝对路径').fill(folder);
    await syncSection(a.page).getByLabel('同步密码', { exact: true }).fill(PASSWORD_A);
    await syncSection(a.page).getByRole('button', { name: '开始同步', exact: true }).click();
    await syncSection(a.page).getByText(`同步文件夹：${folder}`, { exact: true }).waitFor();
    await syncSection(a.page)
      .getByText(/上次同步：.* · 1 台设备/)
      .waitFor();
    assert.deepEqual((await readdir(join(folder, 'lumenvine-sync'))).sort(), [
      'devices',
      'names',
      'set.lvset',
    ]);
  });

  it("joins on B with the set's password, and the dialog to stop says the folder stays", async () => {
    await setFolder(b.page, folder, PASSWORD_B);
    await syncSection(b.page).getByRole('alert').getByText('同步密码错误', { exact: true }).waitFor();
    await syncSection(b.page).getByLabel('同步密码', { exact: true }).fill(PASSWORD_A);
    await syncSection(b.page).getByRole('button', { name: '开始同步', exact: true }).click();
    await syncSection(b.page)
      .getByText(/上次同步：.* · 2 台设备/)
      .waitFor();

    await syncSection(b.page).getByRole('button', { name: '停止同步', exact: true }).click();
    const dialog = b.page.getByRole('dialog', { name: '停止同步' });
    await dialog.getByText(/文件夹和其中的文件保持原样/).waitFor();
    await b.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await syncSection(b.page).getByRole('button', { name: '立即同步', exact: true }).waitFor();
    if (process.env.LUMENVINE_SYNC_PICTURE) {
      await syncSection(b.page).scrollIntoViewIfNeeded();
      await b.page.screenshot({ path: process.env.LUMENVINE_SYNC_PICTURE });
    }
  });

  it("shows A's edit in B's open skill tree without a reload", async () => {
    await b.page.getByRole('navigation').getByText('技能树', { exact: true }).click();
    await b.page.getByText('暂无分类，点击上方按钮创建', { exact: true }).waitFor();
    // Gone if the document were loaded again.
    await b.page.evaluate(() => Object.assign(window, { sameDocument: true }));

    await a.page.evaluate(() =>
      window.__lumenvine.invoke('create_category', { req: { name: '从 A 来的分类' } }),
    );
    await syncSection(a.page).getByRole('button', { name: '立即同步', exact: true }).click();
    await syncSection(a.page).getByRole('button', { name: '已同步 ✓', exact: true }).waitFor();
    // B syncs behind the page's back, as its own timer would.
    await b.page.evaluate(() => window.__lumenvine.invoke('sync_now', {}));

    await b.page.getByRole('group', { name: '从 A 来的分类', exact: true }).waitFor({ timeout: 10_000 });
    assert.equal(await b.page.evaluate(() => 'sameDocument' in window), true);
  });
});
