// @ts-check
// axe-core on every screen and dialog, light and dark: no serious or critical violation,
// colour contrast included.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';
import { VIEWPORT, launchBrowser, startDevserver } from './harness.mjs';

/** @typedef {import('playwright-core').Page} Page */

const PASSWORD = 'accessible';
const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * @typedef {{ id: string, impact: string | null, nodes: { target: string[], html: string,
 *   any: { data?: { fgColor?: string, bgColor?: string, contrastRatio?: number } | null }[] }[] }} Violation
 */

/**
 * Runs axe on the page as it is shown; answers each serious or critical finding, with the
 * colours and their ratio where contrast is what fails.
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
  for (const violation of violations) {
    if (violation.impact !== 'serious' && violation.impact !== 'critical') continue;
    for (const node of violation.nodes) {
      const data = node.any.find((check) => check.data?.fgColor)?.data;
      const colours = data ? ` (${data.fgColor} on ${data.bgColor} = ${data.contrastRatio}:1)` : '';
      failures.push(
        `${violation.id} (${violation.impact}) at ${node.target.join(' ')}${colours}: ${node.html}`,
      );
    }
  }
  return failures;
}

describe('axe-core on every screen, light and dark', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {Page} */
  let page;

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
      assert.deepEqual(await audit(page), [], `${screen}, ${colorScheme}`);
    }
    await page.emulateMedia({ colorScheme: 'light' });
  }

  before(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = await browser.context.newPage();
  });

  after(async () => {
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
    // With a change, 取消 asks first.
    await field('备注').fill('flex');
    await button('取消').click();
    await page.getByRole('alertdialog').waitFor();
    await expectClean('discard question');
    await button('放弃').click();
  });

  it('the skill tree with an open and a collapsed group', async () => {
    await button('新建分类').click();
    await field('分类名称 *').fill('后端');
    await button('保存').click();
    await page.getByRole('group', { name: '后端' }).waitFor();
    await page.getByText('CSS', { exact: true }).waitFor();
    await expectClean('skill tree');
  });

  it('the merge dialog, the selection bar and the list across categories', async () => {
    await page.getByRole('button', { name: '将分类 后端 合并到…' }).click();
    await page.getByRole('dialog', { name: '合并分类' }).waitFor();
    await expectClean('merge dialog');
    await button('取消').click();
    await page.getByRole('checkbox', { name: '选择技能 CSS' }).click();
    await page.getByRole('toolbar', { name: '所选技能' }).waitFor();
    await expectClean('selection bar');
    await page.getByLabel('排序').selectOption({ label: '最近更改（全部）' });
    await page.getByRole('group', { name: '最近更改（全部）' }).waitFor();
    await expectClean('list across categories, one selected');
    await button('取消选择').click();
    await page.getByLabel('排序').selectOption({ label: '默认顺序' });
  });

  it('the search field and the category filter keep their text clear of the icon and the edge', async () => {
    for (const width of [1280, 800]) {
      await page.setViewportSize({ width, height: VIEWPORT.height });
      for (const colorScheme of /** @type {const} */ (['light', 'dark'])) {
        await page.emulateMedia({ colorScheme });
        const boxes = await page.evaluate(() => {
          const search = /** @type {HTMLInputElement} */ (document.querySelector('input[type="search"]'));
          const icon = /** @type {Element} */ (search.parentElement?.querySelector('svg'));
          const filter = /** @type {HTMLSelectElement} */ (document.querySelector('.tree-filter'));
          const textStart = (/** @type {HTMLElement} */ el) =>
            el.getBoundingClientRect().left + parseFloat(getComputedStyle(el).paddingLeft);
          return {
            iconRight: icon.getBoundingClientRect().right,
            searchText: textStart(search),
            filterPadding: parseFloat(getComputedStyle(filter).paddingLeft),
          };
        });
        const where = `${width} px, ${colorScheme}`;
        assert.ok(boxes.searchText >= boxes.iconRight + 4, `${where}: ${JSON.stringify(boxes)}`);
        assert.equal(boxes.filterPadding, 8, where);
      }
    }
    await page.setViewportSize(VIEWPORT);
    await page.emulateMedia({ colorScheme: 'light' });
  });

  it('the category filter, its list open and moved by keyboard, in both languages', async () => {
    let settings = '设置';
    for (const [language, names] of /** @type {const} */ ([
      [
        'zh-CN',
        { filter: '筛选分类', all: '全部分类', none: '没有匹配的分类', settings: '设置', tree: '技能树' },
      ],
      [
        'en',
        {
          filter: 'Filter by category',
          all: 'All categories',
          none: 'No matching category',
          settings: 'Settings',
          tree: 'Skill tree',
        },
      ],
    ])) {
      await nav(settings).click();
      await page.locator('#language').selectOption(language);
      settings = names.settings;
      await nav(names.tree).click();
      const filter = page.getByRole('combobox', { name: names.filter, exact: true });
      await filter.focus();
      await filter.press('ArrowDown');
      const list = page.getByRole('listbox', { name: names.filter, exact: true });
      await list.waitFor();
      await filter.press('ArrowDown');
      const active = page.locator(`[id="${await filter.getAttribute('aria-activedescendant')}"]`);
      assert.equal(await active.getAttribute('role'), 'option');
      assert.equal(await active.getAttribute('aria-selected'), 'true');
      await expectClean(`category filter open, ${language}`);
      await filter.fill('zzz');
      await page.getByText(names.none, { exact: true }).waitFor();
      await expectClean(`category filter without a match, ${language}`);
      await filter.press('Escape');
      assert.equal(await filter.inputValue(), names.all);
      assert.equal(await list.isVisible(), false);
    }
    await nav(settings).click();
    await page.locator('#language').selectOption('zh-CN');
    await nav('技能树').click();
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

  it('raises secondary texts and borders when the system asks for more contrast, in both themes', async () => {
    const colours = () =>
      page.evaluate(() => {
        const style = getComputedStyle(document.documentElement);
        return ['--text-secondary', '--border'].map((name) => style.getPropertyValue(name).trim());
      });
    for (const colorScheme of /** @type {const} */ (['light', 'dark'])) {
      await page.emulateMedia({ colorScheme, contrast: 'no-preference' });
      const usual = await colours();
      await page.emulateMedia({ colorScheme, contrast: 'more' });
      const more = await colours();
      assert.notDeepEqual(more, usual, colorScheme);
      assert.deepEqual(await audit(page), [], `more contrast, ${colorScheme}`);
    }
    await page.emulateMedia({ colorScheme: 'light', contrast: 'no-preference' });
  });

  it("the settings' 高对比度 choice raises them too, or keeps the usual ones against the system", async () => {
    const colours = () =>
      page.evaluate(() => {
        const style = getComputedStyle(document.documentElement);
        return ['--text-secondary', '--border'].map((name) => style.getPropertyValue(name).trim());
      });
    const choice = page.getByLabel('高对比度', { exact: true });
    for (const colorScheme of /** @type {const} */ (['light', 'dark'])) {
      await page.emulateMedia({ colorScheme, contrast: 'no-preference' });
      const usual = await colours();
      await page.emulateMedia({ colorScheme, contrast: 'more' });
      const more = await colours();
      await page.emulateMedia({ colorScheme, contrast: 'no-preference' });
      await choice.selectOption({ label: '开启' });
      assert.deepEqual(await colours(), more, `chosen, ${colorScheme}`);
      assert.deepEqual(await audit(page), [], `more contrast chosen, ${colorScheme}`);
      await page.emulateMedia({ colorScheme, contrast: 'more' });
      await choice.selectOption({ label: '关闭' });
      assert.deepEqual(await colours(), usual, `turned off against the system, ${colorScheme}`);
      await choice.selectOption({ label: '跟随系统' });
      assert.deepEqual(await colours(), more, `following the system, ${colorScheme}`);
    }
    await page.emulateMedia({ colorScheme: 'light', contrast: 'no-preference' });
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

describe('a maximum level of 10 saved in the settings', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {Page} */
  let page;

  const button = (/** @type {string} */ name) => page.getByRole('button', { name, exact: true });
  const field = (/** @type {string} */ placeholder) => page.getByPlaceholder(placeholder, { exact: true });
  const nav = (/** @type {string} */ name) => page.getByRole('navigation').getByRole('button', { name });

  before(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(server.url);
    await field('确认密码').waitFor();
    await field('主密码').fill(PASSWORD);
    await field('确认密码').fill(PASSWORD);
    await button('创建密码').click();
    await page.getByRole('heading', { name: '仪表盘', exact: true }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('the skill dialog accepts level 7, and the row and the dialog stay clean in both themes', async () => {
    await nav('设置').click();
    await page.getByLabel('最大等级').fill('10');
    await button('保存设置').click();
    await button('已保存 ✓').waitFor();
    await nav('技能树').click();
    await button('新建分类').click();
    await field('分类名称 *').fill('乐器');
    await button('保存').click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await button('添加技能').click();
    await field('技能名称 *').fill('钢琴');
    await page.getByLabel('当前等级').fill('7');
    assert.equal(await page.getByLabel('当前等级').getAttribute('aria-invalid'), 'false');
    for (const colorScheme of /** @type {const} */ (['light', 'dark'])) {
      await page.emulateMedia({ colorScheme });
      assert.deepEqual(await audit(page), [], `skill dialog at level 7 of 10, ${colorScheme}`);
    }
    await button('保存').click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    const stars = page.getByRole('img', { name: '等级 7 / 10', exact: true });
    await stars.waitFor();
    // Ten star tiles of 18 px: the picture spans all of them.
    assert.equal(Math.round((await stars.boundingBox())?.width ?? 0), 180);
    await page.getByText('高级', { exact: true }).waitFor();
    for (const colorScheme of /** @type {const} */ (['light', 'dark'])) {
      await page.emulateMedia({ colorScheme });
      assert.deepEqual(await audit(page), [], `skill tree on a scale of 10, ${colorScheme}`);
    }
    await page.emulateMedia({ colorScheme: 'light' });
  });

  it('the dashboard counts skills per level from 1 to 10', async () => {
    await nav('仪表盘').click();
    const levels = page.getByRole('img', { name: /^各等级技能数/ });
    await levels.waitFor();
    const label = (await levels.getAttribute('aria-label')) ?? '';
    assert.match(label, /7 级 1 个/);
    assert.match(label, /10 级 0 个/);
    for (const colorScheme of /** @type {const} */ (['light', 'dark'])) {
      await page.emulateMedia({ colorScheme });
      assert.deepEqual(await audit(page), [], `dashboard on a scale of 10, ${colorScheme}`);
    }
    await page.emulateMedia({ colorScheme: 'light' });
  });
});
