// @ts-check
// Merging a category and moving or deleting several skills at once, against the real backend,
// each taken back as one step; pictures of the dialog and the selection in both languages.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, screenshots, startDevserver } from './harness.mjs';
import { setUp } from './seed.mjs';

/** @typedef {import('playwright-core').Page} Page */

const PASSWORD = 'correct horse battery';

describe('merge and move', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {Page} */
  let page;

  /** @param {string} name @param {any} args */
  const call = (name, args = {}) =>
    page.evaluate(([n, a]) => window.__lumenvine.invoke(n, a), /** @type {const} */ ([name, args]));
  // Where each skill is, by name: what the backend holds.
  const placeOfSkills = async () => {
    const categories = /** @type {{ id: string, name: string }[]} */ (await call('get_categories'));
    const skills = /** @type {{ name: string, category_id: string }[]} */ (await call('get_skills'));
    const nameOf = new Map(categories.map((c) => [c.id, c.name]));
    return Object.fromEntries(skills.map((s) => [s.name, nameOf.get(s.category_id)]).sort());
  };
  /** @param {() => Promise<unknown>} read @param {unknown} expected */
  const eventually = async (read, expected) => {
    const deadline = Date.now() + 5000;
    for (;;) {
      const now = await read();
      try {
        assert.deepEqual(now, expected);
        return;
      } catch (error) {
        if (Date.now() > deadline) throw error;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  const toast = () => page.locator('.undo-toast');

  before(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await setUp(page, server.url, PASSWORD);
    for (const [name, skills] of /** @type {const} */ ([
      ['烹饪 Cooking', ['面包 Bread', '汤 Soup']],
      ['厨房 Kitchen', ['刀工 Knife work']],
      ['音乐 Music', ['钢琴 Piano', '吉他 Guitar']],
    ])) {
      const category = /** @type {{ id: string }} */ (await call('create_category', { req: { name } }));
      for (const skill of skills)
        await call('create_skill', { req: { category_id: category.id, name: skill } });
    }
    await page.getByRole('navigation').getByText('技能树', { exact: true }).click();
    await page.getByRole('group', { name: '音乐 Music', exact: true }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('merges a category into the one chosen in a modal dialog, and takes it back with 撤销', async () => {
    const before = await placeOfSkills();
    await page.getByRole('button', { name: '将分类 烹饪 Cooking 合并到…' }).click();
    const dialog = page.getByRole('dialog', { name: '合并分类' });
    await dialog.getByLabel('合并到').selectOption({ label: '📚 厨房 Kitchen' });
    await screenshots(page, 'merge-dialog');
    await dialog.getByRole('button', { name: '合并', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('group', { name: '烹饪 Cooking', exact: true }).waitFor({ state: 'detached' });
    assert.equal(
      await toast()
        .innerText()
        .then((t) => t.includes('已将「烹饪 Cooking」合并到「厨房 Kitchen」')),
      true,
    );
    await eventually(placeOfSkills, { ...before, '面包 Bread': '厨房 Kitchen', '汤 Soup': '厨房 Kitchen' });

    await toast().getByRole('button', { name: '撤销' }).click();
    await eventually(placeOfSkills, before);
    await page.getByRole('group', { name: '烹饪 Cooking', exact: true }).waitFor();
  });

  it('selects by click, Shift click and Space, moves the selection, and Ctrl+Z moves it back', async () => {
    const before = await placeOfSkills();
    await page.getByRole('checkbox', { name: '选择技能 面包 Bread' }).click();
    // Shift click on a row takes the range from the last one chosen.
    await page
      .locator('.skill-row', { hasText: '汤 Soup' })
      .locator('.skill-name')
      .click({ modifiers: ['Shift'] });
    await page.getByRole('checkbox', { name: '选择技能 钢琴 Piano' }).focus();
    await page.keyboard.press('Space');
    const bar = page.getByRole('toolbar', { name: '所选技能' });
    await bar.getByText('已选 3 个技能').waitFor();
    await bar.getByLabel('移动到').selectOption({ label: '📚 厨房 Kitchen' });
    await screenshots(page, 'skill-selection');
    await bar.getByRole('button', { name: '移动', exact: true }).click();
    await eventually(placeOfSkills, {
      ...before,
      '面包 Bread': '厨房 Kitchen',
      '汤 Soup': '厨房 Kitchen',
      '钢琴 Piano': '厨房 Kitchen',
    });
    await toast().waitFor();
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+z');
    await eventually(placeOfSkills, before);
  });

  it('deletes the selection at once and puts every skill back as one step', async () => {
    const before = await placeOfSkills();
    await page.getByRole('checkbox', { name: '选择技能 吉他 Guitar' }).click();
    await page.getByRole('checkbox', { name: '选择技能 刀工 Knife work' }).click();
    await page.getByRole('button', { name: '删除所选' }).click();
    await eventually(async () => Object.keys(await placeOfSkills()).length, Object.keys(before).length - 2);
    await toast().getByText('已删除 2 个技能').waitFor();
    await toast().getByRole('button', { name: '撤销' }).click();
    await eventually(placeOfSkills, before);
  });

  it('lists every category’s skills newest first under 最近更改（全部）', async () => {
    await page.getByLabel('排序').selectOption({ label: '最近更改（全部）' });
    const list = page.getByRole('group', { name: '最近更改（全部）' });
    const names = await list.locator('.skill-name').allInnerTexts();
    const skills = /** @type {{ name: string, updated_at: string }[]} */ (await call('get_skills'));
    const newest = [...skills].sort((a, b) =>
      a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0,
    );
    assert.deepEqual(
      names.map((n) => n.split(' · ')[0]),
      newest.map((s) => s.name),
    );
    await screenshots(page, 'skill-tree-recent');
    await page.getByLabel('排序').selectOption({ label: '默认顺序' });
  });

  it('shows the same screens in English', async () => {
    await call('save_preferences', { preferences: { language: 'en', contrast: 'system' } });
    await page.reload();
    await page.getByPlaceholder('Master password', { exact: true }).fill(PASSWORD);
    await page.getByPlaceholder('Master password', { exact: true }).press('Enter');
    await page.getByRole('navigation').getByText('Skill tree', { exact: true }).click();
    await page.getByRole('button', { name: 'Merge category 烹饪 Cooking into…' }).click();
    await page.getByRole('dialog', { name: 'Merge category' }).getByLabel('Merge into').waitFor();
    await screenshots(page, 'en-merge-dialog');
    await page.keyboard.press('Escape');
    await page.getByRole('checkbox', { name: 'Select skill 面包 Bread' }).click();
    await page.getByRole('checkbox', { name: 'Select skill 汤 Soup' }).click();
    await page.getByRole('toolbar', { name: 'Selected skills' }).getByText('2 skills selected').waitFor();
    await screenshots(page, 'en-skill-selection');
    await page.getByRole('button', { name: 'Clear selection' }).click();
    await page.getByLabel('Sort').selectOption({ label: 'Last change (all)' });
    await page.getByRole('group', { name: 'Last change (all)' }).waitFor();
    await screenshots(page, 'en-skill-tree-recent');
  });
});
