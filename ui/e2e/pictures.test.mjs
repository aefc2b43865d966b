// @ts-check
// The dashboard charts and the skill map against lumenvine-devserver in headless
// Chromium. The steps build on each other and run in order.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, screenshots, startDevserver } from './harness.mjs';
import { seed, setUp } from './seed.mjs';

/** @typedef {import('playwright-core').Page} Page */

describe('charts and skill map against lumenvine-devserver', () => {
  /** @type {Awaited<ReturnType<typeof startDevserver>>} */
  let server;
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let browser;
  /** @type {Page} */
  let page;
  /** @type {{ id: string, name: string, category_id: string }[]} */
  let skills = [];
  let hasDailySummary = false;

  const nav = (/** @type {string} */ label) => page.getByRole('navigation').getByText(label, { exact: true });
  const chartLabels = () =>
    page.locator('svg[role="img"]').evaluateAll((all) => all.map((svg) => svg.getAttribute('aria-label')));
  const call = (/** @type {string} */ name, /** @type {Record<string, unknown>} */ args) =>
    page.evaluate(
      ([n, a]) => window.__lumenvine.invoke(/** @type {string} */ (n), /** @type {any} */ (a)),
      [name, args],
    );

  before(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await setUp(page, server.url, 'correct horse battery');
    hasDailySummary = await call('get_progress_overview', { utc_offset_minutes: 0 }).then(
      () => true,
      () => false,
    );
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('shows an empty state in every chart before there are skills', async () => {
    await page.locator('.charts .card').first().waitFor();
    assert.deepEqual(await chartLabels(), []);
    const empty = page.getByText('暂无技能，添加技能后这里会显示图表', { exact: true });
    await page.waitForFunction(
      (n) => document.querySelectorAll('.charts .card').length === n,
      hasDailySummary ? 3 : 2,
    );
    assert.equal(await empty.count(), hasDailySummary ? 3 : 2);
  });

  it('states the levels and the level against target of each category', async () => {
    await call('create_category', { req: { name: '前端', icon: '🎨', color: '#ff9500' } });
    await call('create_category', { req: { name: '后端' } });
    await call('create_category', { req: { name: '空' } });
    const [front, back] = /** @type {{ id: string }[]} */ (await call('get_categories', {}));
    /** @type {[string, string, number, number][]} */
    const rows = [
      ['CSS', front?.id ?? '', 3, 4],
      ['HTML', front?.id ?? '', 5, 5],
      ['Rust', back?.id ?? '', 2, 5],
      ['Go', back?.id ?? '', 1, 5],
    ];
    for (const [name, category_id, level, target_level] of rows)
      await call('create_skill', { req: { category_id, name, level, progress: 30, target_level } });
    skills = /** @type {typeof skills} */ (await call('get_skills', {}));
    const rust = skills.find((s) => s.name === 'Rust');
    await call('update_skill', {
      req: {
        id: rust?.id,
        category_id: back?.id,
        name: 'Rust',
        level: 4,
        progress: 10,
        target_level: 5,
        notes: '',
      },
    });

    await nav('技能树').click();
    await nav('仪表盘').click();
    await page.locator('svg[role="img"]').nth(1).waitFor();
    const [levels, targets] = await chartLabels();
    assert.equal(levels, '各等级技能数：1 级 1 个，2 级 0 个，3 级 1 个，4 级 1 个，5 级 1 个');
    assert.equal(
      targets,
      '各分类平均等级与平均目标等级：前端 平均等级 4.0，平均目标等级 4.5；后端 平均等级 2.5，平均目标等级 5.0；空 暂无技能',
    );
    // Each bar carries its number.
    const onBars = await page.locator('svg[role="img"]').first().locator('.chart-value').allTextContents();
    assert.deepEqual(onBars, ['1', '0', '1', '1', '1']);
  });

  it('states the sum of levels over the last days and lists the level-up', async (t) => {
    if (!hasDailySummary) {
      t.skip('this backend has no daily summary yet');
      return;
    }
    await page.locator('svg[role="img"]').nth(2).waitFor();
    const trend = (await chartLabels())[2] ?? '';
    // Nothing existed 89 days ago; today the levels sum to 3 + 5 + 4 + 1.
    assert.match(trend, /^近 90 天等级总和：\d{4}-\d\d-\d\d 为 0，(\d{4}-\d\d-\d\d) 为 13，最高 13（\1）$/);
    const item = page.locator('.level-up');
    assert.equal(await item.count(), 1);
    assert.match(await item.innerText(), /^Rust\s+2 → 4\s+\d{4}-\d\d-\d\d$/);
  });

  it('draws one node per skill on the map, each opening its own dialog', async () => {
    await nav('技能树').click();
    await page.getByRole('button', { name: '图谱', exact: true }).click();
    await page.locator('[data-skill-id]').first().waitFor();
    const ids = await page
      .locator('[data-skill-id]')
      .evaluateAll((all) => all.map((n) => n.getAttribute('data-skill-id')));
    assert.deepEqual([...ids].sort(), skills.map((s) => s.id).sort());

    const dialogName = () => page.getByPlaceholder('技能名称 *', { exact: true }).inputValue();
    const cancel = async () => {
      await page.getByRole('button', { name: '取消', exact: true }).click();
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    };
    for (const skill of skills) {
      await page.locator(`[data-skill-id="${skill.id}"]`).click();
      await page.getByRole('heading', { name: '编辑技能', exact: true }).waitFor();
      assert.equal(await dialogName(), skill.name);
      await cancel();
    }

    // By keyboard: the first node comes right after the map's own buttons.
    await page.getByRole('button', { name: '适应窗口', exact: true }).focus();
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('data-skill-id'));
    assert.equal(focused, ids[0]);
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: '编辑技能', exact: true }).waitFor();
    assert.equal(await dialogName(), skills.find((s) => s.id === focused)?.name);
    await cancel();
  });

  it('zooms, pans without opening a dialog, and brings a node reached by Tab into view', async () => {
    const layer = page.locator('.map-nodes');
    const transform = () => layer.evaluate((e) => /** @type {HTMLElement} */ (e).style.transform);
    const box = async (/** @type {import('playwright-core').Locator} */ l) => {
      const b = await l.boundingBox();
      assert.ok(b);
      return b;
    };
    const frame = await box(page.locator('.map-frame'));
    const fitted = await transform();
    // The frame itself never stays scrolled, though focus scrolls it to a node: the view moves instead.
    const frameScroll = () => page.locator('.map-frame').evaluate((e) => [e.scrollTop, e.scrollLeft]);
    const first = page.locator('[data-skill-id]').first();
    const before = await box(first);

    for (let i = 0; i < 8; i += 1) await page.getByRole('button', { name: '放大', exact: true }).click();
    const zoomed = await box(first);
    assert.ok(zoomed.width > 2 * before.width, `node ${before.width} → ${zoomed.width} px wide`);

    // A drag that starts on empty ground and ends on nothing moves the drawing only.
    const panned = await transform();
    await page.mouse.move(frame.x + 20, frame.y + frame.height - 20);
    await page.mouse.down();
    await page.mouse.move(frame.x + 220, frame.y + frame.height - 120, { steps: 5 });
    await page.mouse.up();
    assert.notEqual(await transform(), panned);
    assert.equal(await page.getByRole('dialog').count(), 0);

    // Wheel towards the reader zooms out again.
    await page.mouse.move(frame.x + frame.width / 2, frame.y + frame.height / 2);
    const wheeled = await box(first);
    await page.mouse.wheel(0, 600);
    await page.waitForFunction((w) => {
      const node = document.querySelector('[data-skill-id]');
      return node !== null && node.getBoundingClientRect().width < w;
    }, wheeled.width);

    // Far out of view after the pan; Tab brings each node it reaches into the frame.
    for (let i = 0; i < 8; i += 1) await page.getByRole('button', { name: '放大', exact: true }).click();
    await page.getByRole('button', { name: '适应窗口', exact: true }).focus();
    for (let i = 0; i < skills.length; i += 1) {
      await page.keyboard.press('Tab');
      assert.deepEqual(await frameScroll(), [0, 0], `after Tab to node ${i + 1}`);
      // The map moves in its next frame; the node must be inside once it has.
      const shown = await page
        .waitForFunction(
          (f) => {
            const r = document.activeElement?.getBoundingClientRect();
            return !!r && r.x >= f.x && r.y >= f.y && r.right <= f.x + f.width && r.bottom <= f.y + f.height;
          },
          frame,
          { timeout: 5000 },
        )
        .then(
          () => true,
          () => false,
        );
      const node = await box(page.locator(':focus'));
      assert.ok(shown, `node ${i} at ${JSON.stringify(node)} outside ${JSON.stringify(frame)}`);
    }
    await page.getByRole('button', { name: '适应窗口', exact: true }).click();
    await page.waitForFunction(
      (t) => /** @type {HTMLElement} */ (document.querySelector('.map-nodes')).style.transform === t,
      fitted,
    );
  });

  it('takes the pictures of the charts and the map with a few more skills', async () => {
    await seed(page, { categories: 6, skills: 90 });
    await nav('仪表盘').click();
    await page.locator('svg[role="img"]').nth(1).waitFor();
    await page.locator('.charts').scrollIntoViewIfNeeded();
    await screenshots(page, 'dashboard-charts');
    await nav('技能树').click();
    await page.getByRole('button', { name: '图谱', exact: true }).click();
    await page.locator('[data-skill-id]').nth(93).waitFor();
    await screenshots(page, 'skill-map');
  });
});
