// @ts-check
// The skill tree with 10,000 skills and the map's names and pictures, against
// lumenvine-devserver in headless Chromium.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, startDevserver } from './harness.mjs';
import { ICONS, seedMany, setUp } from './seed.mjs';

const PASSWORD = 'correct horse battery staple';
/** The page's own limit for what the document holds at once, whatever the list's length. */
const MOST_ELEMENTS = 3000;

/** @param {import('playwright-core').Page} page */
const elementCount = (page) => page.evaluate(() => document.getElementsByTagName('*').length);

/**
 * The boxes of the map's names on screen.
 * @param {import('playwright-core').Page} page
 */
const labelBoxes = (page) =>
  page.locator('.map-label').evaluateAll((all) =>
    all.map((e) => {
      const r = e.getBoundingClientRect();
      return {
        text: e.textContent ?? '',
        category: e.classList.contains('map-category-label'),
        x: r.x,
        y: r.y,
        w: r.width,
        h: r.height,
      };
    }),
  );

/** @param {{ x: number, y: number, w: number, h: number }[]} boxes */
function overlapping(boxes) {
  for (let i = 0; i < boxes.length; i += 1)
    for (let j = i + 1; j < boxes.length; j += 1) {
      const [a, b] = [boxes[i], boxes[j]];
      if (a && b && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h) return [a, b];
    }
  return null;
}

describe('the skill tree at 10,000 skills', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {import('playwright-core').Page} */
  let page;
  /** @type {{ id: string, name: string, category_id: string, level: number, target_level: number }[]} */
  let skills;
  /** @type {{ id: string }[]} */
  let categories;

  before(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await setUp(page, server.url, PASSWORD);
    ({ skills, categories } = await seedMany(page, { categories: 100, skills: 10_000 }));
    assert.equal(skills.length, 10_000);
    await page.getByRole('navigation').getByRole('button', { name: '技能树' }).click();
    await page.locator('.skill-row').first().waitFor();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('keeps only the rows near the viewport, and reaches the last one by scrolling', async () => {
    assert.ok((await elementCount(page)) <= MOST_ELEMENTS);
    const list = page.locator('.groups');
    const rowsAt = () => list.locator('[role="listitem"]').count();
    assert.ok((await rowsAt()) < 60, 'a screen of rows, not the list');
    const last = skills.filter((s) => s.category_id === categories.at(-1)?.id).at(-1);
    assert.ok(last);
    for (const fraction of [0.25, 0.5, 1]) {
      await page.locator('.page').evaluate((e, f) => e.scrollTo(0, e.scrollHeight * f), fraction);
      await page.waitForFunction(() => document.querySelectorAll('.skill-row').length > 0);
      assert.ok((await elementCount(page)) <= MOST_ELEMENTS, `at ${fraction} of the list`);
    }
    const row = page.locator(`[data-skill-row="${last.id}"]`);
    await row.waitFor();
    assert.equal(await row.getAttribute('aria-posinset'), '100');
    assert.equal(await row.getAttribute('aria-setsize'), '100');
    assert.ok(await row.isVisible());
    await page.locator('.page').evaluate((e) => e.scrollTo(0, 0));
  });

  it('finds a deep row by search: "/" focuses, results counted, Escape clears', async () => {
    // A name that is no part of another one (技能 987 would also find 技能 9870 to 9879),
    // in the 76th of 100 groups.
    const target = skills.find((s) => s.name === '技能 9876');
    assert.ok(target);
    await page.locator('h1').click();
    await page.keyboard.press('/');
    const search = page.getByRole('searchbox', { name: '搜索技能' });
    assert.equal(await search.evaluate((e) => e === document.activeElement), true);
    await page.keyboard.type(target.name.toUpperCase());
    await page.getByText('1 个结果', { exact: true }).waitFor();
    await page.getByRole('button', { name: `编辑技能 ${target.name}`, exact: true }).waitFor();
    assert.equal(await page.locator('.group').count(), 1);

    // Notes are searched too: every tenth skill has one.
    await search.fill('备注');
    await page.getByText('1,000 个结果').or(page.getByText('1000 个结果')).waitFor();

    await search.fill('没有这个技能');
    await page.getByText('没有匹配的技能', { exact: true }).waitFor();
    await search.press('Escape');
    assert.equal(await search.inputValue(), '');
    await page.locator('.skill-row').first().waitFor();
    assert.equal(await page.getByRole('status').innerText(), '');

    await page.locator('h1').click();
    await page.keyboard.press('Control+f');
    assert.equal(await search.evaluate((e) => e === document.activeElement), true);
  });

  it('walks the rows by Tab, each focused one in view, the window following', async () => {
    await page.locator('.page').evaluate((e) => e.scrollTo(0, 0));
    await page.getByRole('button', { name: '编辑分类 分类 01' }).focus();
    const frame = await page.locator('.page').boundingBox();
    assert.ok(frame);
    let last = 0;
    for (let i = 0; i < 160; i += 1) {
      await page.keyboard.press('Tab');
      const now = await page.evaluate(() => {
        const e = /** @type {HTMLElement} */ (document.activeElement);
        const row = e.closest('[data-skill-row]');
        const r = e.getBoundingClientRect();
        return {
          name: e.getAttribute('aria-label') ?? e.textContent,
          place: Number(row?.getAttribute('aria-posinset') ?? 0),
          top: r.top,
          bottom: r.bottom,
        };
      });
      assert.ok(now.top >= frame.y && now.bottom <= frame.y + frame.height, `${now.name} out of view`);
      if (now.place > 0) {
        assert.ok(now.place >= last, `${now.name} after place ${last}`);
        last = now.place;
      }
    }
    // Past the first group's 100 skills and into the next one, by keyboard only.
    assert.ok(last >= 1);
    assert.ok(await page.locator('.page').evaluate((e) => e.scrollTop > 3000));
    assert.ok((await elementCount(page)) <= MOST_ELEMENTS);
  });

  it('draws only the filter options in view, and reaches the last category by keyboard', async () => {
    const filter = page.getByRole('combobox', { name: '筛选分类' });
    await filter.focus();
    await filter.press('ArrowDown');
    assert.equal(await filter.getAttribute('aria-expanded'), 'true');
    const options = page.getByRole('listbox', { name: '筛选分类' }).getByRole('option');
    assert.ok((await options.count()) < 20, 'a window of the 101 options');
    assert.equal(await options.first().getAttribute('aria-setsize'), String(categories.length + 1));
    for (let i = 0; i < 13; i += 1) await filter.press('PageDown');
    const active = page.locator(`[id="${await filter.getAttribute('aria-activedescendant')}"]`);
    assert.equal(await active.getAttribute('aria-posinset'), String(categories.length + 1));
    assert.equal(
      await active.textContent(),
      `${ICONS[(categories.length - 1) % ICONS.length]} 分类 ${categories.length}`,
    );
    await filter.press('Escape');
    assert.equal(await filter.getAttribute('aria-expanded'), 'false');
    assert.equal(await options.count(), 0);
    assert.equal(await filter.inputValue(), '全部分类');
  });

  it('combines the filters, and keeps them while the user is on another page', async () => {
    await page.locator('.page').evaluate((e) => e.scrollTo(0, 0));
    const category = categories[6];
    assert.ok(category);
    // The filter narrows as the name is typed; Enter takes the first match.
    const filter = page.getByRole('combobox', { name: '筛选分类' });
    const categoryName = `分类 ${String(7).padStart(2, '0')}`;
    await filter.fill(categoryName);
    const matching = page.getByRole('listbox', { name: '筛选分类' }).getByRole('option');
    assert.equal(await matching.count(), 2, 'every category, and the one match');
    await filter.press('Enter');
    assert.equal(await filter.inputValue(), `${ICONS[6]} ${categoryName}`);
    const below = skills.filter((s) => s.category_id === category.id && s.level < s.target_level);
    const level = below[0]?.level ?? 1;
    await page.getByRole('combobox', { name: '筛选等级' }).selectOption(String(level));
    await page.getByRole('checkbox', { name: '未达目标' }).check();
    const expected = below.filter((s) => s.level === level);
    assert.ok(expected.length < below.length, 'the level narrows what 未达目标 leaves');
    assert.ok(expected.length > 0);
    await page.getByText(`${expected.length} 个结果`, { exact: true }).waitFor();
    // The rows drawn at the top and at the bottom of the list: together, every match.
    const drawnRows = () =>
      page.locator('[data-skill-row]').evaluateAll((all) => all.map((e) => e.getAttribute('data-skill-row')));
    const shown = new Set(await drawnRows());
    await page.locator('.page').evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await page.locator(`[data-skill-row="${expected.at(-1)?.id}"]`).waitFor();
    for (const id of await drawnRows()) shown.add(id);
    assert.deepEqual(shown, new Set(expected.map((s) => s.id)));
    await page.locator('.page').evaluate((e) => e.scrollTo(0, 0));

    await page.getByRole('combobox', { name: '排序' }).selectOption('name');
    await page.getByRole('navigation').getByRole('button', { name: '仪表盘' }).click();
    await page.getByRole('heading', { name: '仪表盘' }).waitFor();
    await page.getByRole('navigation').getByRole('button', { name: '技能树' }).click();
    await page.getByText(`${expected.length} 个结果`, { exact: true }).waitFor();
    assert.equal(await page.getByRole('checkbox', { name: '未达目标' }).isChecked(), true);
    assert.equal(await page.getByRole('combobox', { name: '排序' }).inputValue(), 'name');
    const names = await page.locator('.skill-name').allInnerTexts();
    assert.deepEqual(
      names,
      [...names].sort((a, b) => a.localeCompare(b, undefined, { numeric: true })),
    );

    await filter.click();
    await page.getByRole('listbox', { name: '筛选分类' }).getByRole('option', { name: '全部分类' }).click();
    assert.equal(await filter.inputValue(), '全部分类');
    await page.getByRole('combobox', { name: '筛选等级' }).selectOption('0');
    await page.getByRole('checkbox', { name: '未达目标' }).uncheck();
    await page.getByRole('combobox', { name: '排序' }).selectOption('order');
  });

  it('shows the dashboard with the largest categories and one row for the rest', async () => {
    await page.getByRole('navigation').getByRole('button', { name: '仪表盘' }).click();
    await page.locator('.overview-row').first().waitFor();
    assert.equal(await page.locator('.overview-row').count(), 12);
    assert.match(await page.locator('.overview-row').last().innerText(), /^其他\s/);
    await page.getByRole('navigation').getByRole('button', { name: '技能树' }).click();
  });
});

describe('the map with names, and its pictures', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {import('playwright-core').Page} */
  let page;

  before(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await setUp(page, server.url, PASSWORD);
    await seedMany(page, { categories: 8, skills: 200 });
    await page.getByRole('navigation').getByRole('button', { name: '技能树' }).click();
    await page.getByRole('button', { name: '图谱', exact: true }).click();
    await page.locator('.map-category-label').nth(7).waitFor();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('names skills at the fitted zoom and when zoomed in, no two names overlapping', async () => {
    const counts = [];
    for (const step of [0, 1, 2, 3]) {
      if (step > 0) await page.getByRole('button', { name: '放大', exact: true }).click();
      // Names are placed anew once the zoom settles.
      await page.waitForTimeout(400);
      const boxes = await labelBoxes(page);
      const skillNames = boxes.filter((b) => !b.category);
      counts.push(skillNames.length);
      assert.equal(overlapping(boxes), null, `zoom step ${step}`);
      assert.ok(boxes.every((b) => b.h >= 12));
    }
    assert.ok((counts[0] ?? 0) >= 80, `names at the fitted zoom: ${counts.join(', ')}`);
    // Drag, then the names follow the drawing without overlapping either.
    const frame = await page.locator('.map-frame').boundingBox();
    assert.ok(frame);
    await page.mouse.move(frame.x + 40, frame.y + frame.height - 40);
    await page.mouse.down();
    await page.mouse.move(frame.x + 240, frame.y + frame.height - 140, { steps: 6 });
    await page.mouse.up();
    await page.waitForTimeout(400);
    assert.equal(overlapping(await labelBoxes(page)), null, 'after a drag');
    await page.getByRole('button', { name: '适应窗口', exact: true }).click();
  });

  it('saves the map as a PNG of its size, and as SVG, through the download path', async () => {
    const frame = await page
      .locator('.map-frame')
      .evaluate((e) => ({ width: e.clientWidth, height: e.clientHeight }));
    const [png] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: '导出图片', exact: true }).click(),
    ]);
    assert.match(png.suggestedFilename(), /^skill-map-\d{8}-\d{6}\.png$/);
    const bytes = await readFile(/** @type {string} */ (await png.path()));
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
    assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [frame.width, frame.height]);
    assert.equal(bytes.toString('latin1', bytes.length - 8, bytes.length - 4), 'IEND');

    const [svg] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: '导出 SVG', exact: true }).click(),
    ]);
    assert.match(svg.suggestedFilename(), /^skill-map-\d{8}-\d{6}\.svg$/);
    const text = await readFile(/** @type {string} */ (await svg.path()), 'utf8');
    assert.match(
      text,
      new RegExp(`^<svg xmlns="http://www.w3.org/2000/svg" width="${frame.width}" height="${frame.height}"`),
    );
    assert.match(text, /分类 01/);
    assert.match(text, /<\/svg>$/);
  });

  it('returns focus to the node that opened the dialog when Escape closes it', async () => {
    await page.getByRole('button', { name: '适应窗口', exact: true }).focus();
    await page.keyboard.press('Tab');
    const id = await page.evaluate(
      () =>
        document.activeElement?.getAttribute('data-skill-id') ??
        document.activeElement?.getAttribute('data-category-id'),
    );
    assert.ok(id);
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-skill-id')), id);
  });
});
