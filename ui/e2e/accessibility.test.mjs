// @ts-check
// axe-core on every screen and dialog, light and dark: no serious or critical violation.
// The one exception is colour contrast where the fixed palette draws the text or its
// background (white on the accent colour or on red, the accent colour as text); those
// elements are listed with their ratios.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, startDevserver } from './harness.mjs';

/** @typedef {import('playwright-core').Page} Page */

const PASSWORD = 'accessible';
const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The palette's colours as axe reports them: the accent in both themes and the fixed red.
const PALETTE = new Set(['#30b0c7', '#40c8e0', '#ff3b30']);

/**
 * @typedef {{ id: string, impact: string | null, nodes: { target: string[], html: string,
 *   any: { data?: { fgColor?: string, bgColor?: string, contrastRatio?: number } | null }[] }[] }} Violation
 */

/**
 * Runs axe on the page as it is shown; returns what fails and the palette's excepted elements.
 * @param {Page} page
 */
async function audit(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const violations = /** @type {Violation[]} */ (
    await page.evaluate(async () => {
      // @ts-expect-error axe is put into the page above
      const result = await window.axe.run(document, { resultTypes: ['violations'] });
      return result.violations;
    })
  );
  const failures = [];
  const excepted = [];
  for (const violation of violations) {
    if (violation.impact !== 'serious' && violation.impact !== 'critical') continue;
    for (const node of violation.nodes) {
      const data = node.any.find((check) => check.data?.fgColor)?.data;
      const palette = data && (PALETTE.has(data.fgColor ?? '') || PALETTE.has(data.bgColor ?? ''));
      if (violation.id === 'color-contrast' && palette) {
        excepted.push(
          `${node.target.join(' ')}: ${data.fgColor} on ${data.bgColor} = ${data.contrastRatio}:1`,
        );
      } else {
        failures.push(`${violation.id} (${violation.impact}) at ${node.target.join(' ')}: ${node.html}`);
      }
    }
  }
  return { failures, excepted };
}

describe('axe-core on every screen, light and dark', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {Page} */
  let page;
  /** Excepted palette elements and the screens they were on, printed at the end. */
  const palette = /** @type {Map<string, Set<string>>} */ (new Map());

  const button = (/** @type {string} */ name) => page.getByRole('button', { name, exact: true });
  const heading = (/** @type {string} */ name) => page.getByRole('heading', { name, exact: true });
  const field = (/** @type {string} */ placeholder) => page.getByPlaceholder(placeholder, { exact: true });
  const nav = (/** @type {string} */ name) => page.getByRole('navigation').getByRole('button', { name });

  /**
   * Audits the current screen in both themes.
   * @param {string} screen
   */
  async function expectClean(screen) {
    for (const colorScheme of /** @type {const} */ (['light', 'dark'])) {
      await page.emulateMedia({ colorScheme });
      const { failures, excepted } = await audit(page);
      assert.deepEqual(failures, [], `${screen}, ${colorScheme}`);
      for (const line of excepted) {
        const key = `${colorScheme} ${line}`;
        palette.set(key, (palette.get(key) ?? new Set()).add(screen));
      }
    }
    await page.emulateMedia({ colorScheme: 'light' });
  }

  before(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = await browser.context.newPage();
  });

  after(async () => {
    if (palette.size > 0) {
      console.log('colour contrast excepted for the palette:');
      for (const [line, screens] of palette) console.log(`  ${line} (${[...screens].join(', ')})`);
    }
    await browser?.close();
    await server?.stop();
  });

  it('the setup form, with an error in the toast', async () => {
    await page.goto(server.url);
    await field('确认密码').waitFor();
    await field('主密码').fill(PASSWORD);
    await button('创建密码').click();
    await page.getByRole('alert').waitFor();
    await expectClean('setup');
  });

  it('the empty dashboard and skill tree', async () => {
    await field('确认密码').fill(PASSWORD);
    await button('创建密码').click();
    await heading('仪表盘').waitFor();
    await page.getByText('暂无数据', { exact: true }).waitFor();
    await expectClean('empty dashboard');
    await nav('技能树').click();
    await page.getByText('暂无分类，点击上方按钮创建', { exact: true }).waitFor();
    await expectClean('empty skill tree');
  });

  it('the category dialog, new and editing', async () => {
    await button('新建分类').click();
    await heading('新建分类').waitFor();
    await expectClean('new category dialog');
    await field('分类名称 *').fill('前端');
    await field('图标 (emoji)').fill('🎨');
    await page.getByRole('radio', { name: '紫色' }).check();
    await button('保存').click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await button('编辑分类 前端').click();
    await heading('编辑分类').waitFor();
    await expectClean('edit category dialog');
    await button('取消').click();
  });

  it('the skill dialog, new and editing', async () => {
    await button('添加技能').click();
    await heading('添加技能').waitFor();
    await expectClean('new skill dialog');
    await field('技能名称 *').fill('CSS');
    await page.getByLabel('当前等级').fill('3');
    await page.getByLabel('进度 %').fill('40');
    await button('保存').click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await button('编辑技能 CSS').click();
    await heading('编辑技能').waitFor();
    await expectClean('edit skill dialog');
    await button('取消').click();
  });

  it('the skill tree with an open and a collapsed group', async () => {
    await button('新建分类').click();
    await field('分类名称 *').fill('后端');
    await button('保存').click();
    await page.getByRole('group', { name: '后端' }).waitFor();
    await page.getByText('CSS', { exact: true }).waitFor();
    await expectClean('skill tree');
  });

  it('the dashboard with figures', async () => {
    await nav('仪表盘').click();
    await page.getByText('分类概览', { exact: true }).waitFor();
    await page.getByText('前端', { exact: true }).waitFor();
    await expectClean('dashboard');
  });

  it('the settings page', async () => {
    await nav('设置').click();
    await heading('设置').waitFor();
    await expectClean('settings');
  });

  it('the unlock form', async () => {
    await button('锁定').click();
    await page.getByText('输入主密码解锁', { exact: true }).waitFor();
    await expectClean('unlock');
  });

  it('the setup form after a wipe, its recovery offer and dialogs', async () => {
    await field('主密码').fill(PASSWORD);
    await field('主密码').press('Enter');
    await heading('设置').waitFor();
    await button('清除所有数据和备份').click();
    await page.getByRole('dialog').waitFor();
    await expectClean('delete all data and backups dialog');
    await button('取消').click();
    await button('清除所有数据').click();
    await page.getByRole('region', { name: /^可以恢复清除前的数据/ }).waitFor();
    await expectClean('setup with the recovery offer');
    await button('恢复').click();
    await page.getByRole('dialog').waitFor();
    await expectClean('recovery password dialog');
    await button('取消').click();
    await button('永久删除').click();
    await page.getByRole('dialog').waitFor();
    await expectClean('recovery discard dialog');
    await button('取消').click();
  });
});
