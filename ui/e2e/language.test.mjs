// @ts-check
// The English interface against lumenvine-devserver: chosen on the lock screen, kept by the
// backend across reloads, and complete: no screen or dialog shows a Chinese character
// except the user's own data and the name "中文" of the way back. The steps run in order.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { VIEWPORT, launchBrowser, screenshots, startDevserver, toolbarLayout } from './harness.mjs';

/** @typedef {import('playwright-core').Page} Page */

const PASSWORD = 'correct horse battery';

/**
 * Run inside the page: every visible text and every accessible name (labels, placeholders,
 * titles, the document's title) that holds a CJK character, leaving out what is marked as
 * being in another language (lang="zh-CN"). The user's data in this walk is English, so
 * nothing else needs leaving out.
 */
function cjkLeft() {
  const CJK = /[\u2e80-\u2fdf\u3000-\u303f\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]/;
  const foreign = (/** @type {Element} */ element) => {
    // The document's own lang is the interface's language, not a mark on the user's data.
    const marked = element.closest('[lang]');
    return (
      marked !== null && marked !== document.documentElement && !marked.getAttribute('lang')?.startsWith('en')
    );
  };
  /** @type {string[]} */
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    const text = node.textContent ?? '';
    if (!parent || !CJK.test(text) || foreign(parent)) continue;
    // An SVG title and a list's options are names even where nothing draws them.
    const named = parent.closest('title, option') !== null;
    if (named || parent.checkVisibility()) found.push(text);
  }
  for (const element of document.body.querySelectorAll('*')) {
    if (foreign(element)) continue;
    for (const name of ['aria-label', 'placeholder', 'title', 'alt', 'aria-valuetext', 'aria-description']) {
      const value = element.getAttribute(name);
      if (value && CJK.test(value)) found.push(`${name}=${value}`);
    }
  }
  if (CJK.test(document.title)) found.push(`<title>${document.title}`);
  return found;
}

/**
 * Run inside the page: what a reader sees and hears of the screen, to compare two visits.
 */
function screenText() {
  const names = [...document.body.querySelectorAll('[aria-label], [placeholder]')].map(
    (element) => `${element.getAttribute('aria-label') ?? ''}|${element.getAttribute('placeholder') ?? ''}`,
  );
  return { text: document.body.innerText, names, lang: document.documentElement.lang, title: document.title };
}

// The language is kept by the backend's preference commands; a devserver without them
// cannot keep a choice, so the walk waits for them.
const server = await startDevserver();
const keepsPreferences = await fetch(new URL('/invoke/get_preferences', server.url), {
  method: 'POST',
  headers: { Authorization: `Bearer ${new URL(server.url).hash.replace('#token=', '')}` },
  body: '{}',
}).then((response) => response.ok);
await server.stop();

describe(
  'the English interface against lumenvine-devserver',
  {
    skip: keepsPreferences ? false : 'no get_preferences',
  },
  () => {
    /** @type {Awaited<ReturnType<typeof startDevserver>>} */
    let server;
    /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
    let browser;
    /** @type {Page} */
    let page;

    const button = (/** @type {string} */ name) => page.getByRole('button', { name, exact: true });
    const heading = (/** @type {string} */ name) => page.getByRole('heading', { name, exact: true });
    const field = (/** @type {string} */ placeholder) => page.getByPlaceholder(placeholder, { exact: true });
    const nav = (/** @type {string} */ label) =>
      page.getByRole('navigation').getByText(label, { exact: true });
    const dialog = () => page.getByRole('dialog');
    const toast = () => page.getByRole('alert');
    const call = (/** @type {string} */ name, /** @type {Record<string, unknown>} */ args = {}) =>
      page.evaluate(
        ([n, a]) => window.__lumenvine.invoke(/** @type {string} */ (n), /** @type {any} */ (a)),
        [name, args],
      );

    /** Fails with the texts left in Chinese on the screen as it is now. */
    const expectEnglish = async (/** @type {string} */ screen) => {
      assert.deepEqual(await page.evaluate(cjkLeft), [], `Chinese left on ${screen}`);
    };

    /**
     * Waits for the error toast to say `expected` (a newer message replaces an older one).
     * @param {string | RegExp} expected
     */
    const expectToast = async (expected, timeout = 5000) => {
      const deadline = Date.now() + timeout;
      let text = '';
      for (;;) {
        text = await toast()
          .innerText({ timeout: 500 })
          .catch(() => '<no toast>');
        if (typeof expected === 'string' ? text === expected : expected.test(text)) break;
        if (Date.now() > deadline) assert.fail(`toast ${JSON.stringify(text)} does not match ${expected}`);
        await new Promise((r) => setTimeout(r, 50));
      }
      await expectEnglish(`the error toast ${text}`);
    };

    before(async () => {
      server = await startDevserver();
      browser = await launchBrowser();
      page = await browser.context.newPage();
    });

    after(async () => {
      await browser?.close();
      await server?.stop();
    });

    it('switches the setup form to English at once, and back to the same Chinese', async () => {
      await page.goto(server.url);
      await page.getByText('设置主密码以保护数据', { exact: true }).waitFor();
      const chinese = await page.evaluate(screenText);
      assert.deepEqual([chinese.lang, chinese.title], ['zh-CN', '星枝录']);
      // The check finds Chinese where there is some: texts, placeholders, labels and the title.
      const found = await page.evaluate(cjkLeft);
      for (const text of [
        '设置主密码以保护数据',
        'placeholder=主密码',
        'aria-label=显示密码',
        '<title>星枝录',
      ]) {
        assert.ok(found.includes(text), `${text} in ${found}`);
      }

      await page.getByRole('group', { name: '界面语言' }).getByRole('button', { name: 'English' }).click();
      await page.getByText('Set a master password to protect your data', { exact: true }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
      assert.equal(await page.title(), 'Lumenvine');
      await expectEnglish('the setup form');

      await page.getByRole('group', { name: 'Language' }).getByRole('button', { name: '中文' }).click();
      await page.getByText('设置主密码以保护数据', { exact: true }).waitFor();
      assert.deepEqual(await page.evaluate(screenText), chinese);

      await button('English').click();
      await heading('Lumenvine').waitFor();
    });

    it('keeps the choice across a reload', async () => {
      assert.deepEqual(await call('get_preferences'), { language: 'en', contrast: 'system' });
      await page.reload();
      await page.getByText('Set a master password to protect your data', { exact: true }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
      await expectEnglish('the setup form after a reload');
    });

    it('refuses a confirmation that differs, in English', async () => {
      await field('Master password').fill(PASSWORD);
      await field('Confirm password').fill(`${PASSWORD}!`);
      await button('Create password').click();
      await expectToast('The passwords do not match');
      await page.getByRole('button', { name: 'Show password' }).click();
      await expectEnglish('the setup form with both fields shown');
      await screenshots(page, 'en-setup');
      await field('Confirm password').fill(PASSWORD);
      await field('Confirm password').press('Enter');
      await heading('Dashboard').waitFor();
      await page.getByText('No data yet', { exact: true }).waitFor();
      await page.getByText('No skills yet. Charts appear here once skills are added.').first().waitFor();
      await expectEnglish('the empty dashboard');
    });

    it('walks the empty skill tree and both dialogs', async () => {
      await nav('Skill tree').click();
      await page.getByText('No categories yet. Create one with the button above.', { exact: true }).waitFor();
      await expectEnglish('the empty skill tree');

      await button('New category').click();
      await heading('New category').waitFor();
      await expectEnglish('the new category dialog');
      await button('Save').click();
      await expectToast('Please enter a category name');
      await field('Category name *').fill('Languages');
      await field('Icon (emoji)').fill('🎨');
      await page.getByRole('radio', { name: 'Orange' }).check();
      await button('Save').click();
      await dialog().waitFor({ state: 'detached' });

      const languages = page.getByRole('group', { name: 'Languages', exact: true });
      await languages.getByText('0 skills', { exact: true }).waitFor();
      await languages.getByRole('button', { name: 'Add skill' }).click();
      await heading('Add skill').waitFor();
      await expectEnglish('the new skill dialog');
      await button('Save').click();
      await expectToast('Please enter a skill name');
      await field('Skill name *').fill('Rust');
      await page.getByLabel('Current level').fill('3');
      await page.getByLabel('Progress %').fill('40');
      await button('Save').click();
      await dialog().waitFor({ state: 'detached' });
      await languages.getByText('1 skill', { exact: true }).waitFor();
      await languages.getByText('Intermediate', { exact: true }).waitFor();

      await languages.getByRole('button', { name: 'Edit skill Rust' }).click();
      await heading('Edit skill').waitFor();
      await page.getByRole('columnheader', { name: 'Date' }).waitFor();
      await expectEnglish('the skill dialog with its history');
      await screenshots(page, 'en-skill-dialog');
      await page.getByLabel('Current level').fill('4');
      await button('Save').click();
      await dialog().waitFor({ state: 'detached' });

      await languages.getByRole('button', { name: 'Edit category Languages' }).click();
      await heading('Edit category').waitFor();
      await expectEnglish('the category dialog, editing');
      await button('Cancel').click();
      await dialog().waitFor({ state: 'detached' });
    });

    it('shows the list, the map and the dashboard with figures and charts in English', async () => {
      await call('create_category', { req: { name: 'Music', icon: '🎵', color: '#5856d6' } });
      const categories = /** @type {{ id: string, name: string }[]} */ (await call('get_categories'));
      const music = categories.find((c) => c.name === 'Music');
      await call('create_skill', { req: { category_id: music?.id, name: 'Piano', level: 5, progress: 100 } });
      await call('create_skill', { req: { category_id: music?.id, name: 'Go', level: 1 } });

      await nav('Dashboard').click();
      await nav('Skill tree').click();
      await page
        .getByRole('group', { name: 'Music', exact: true })
        .getByText('Piano', { exact: true })
        .waitFor();
      await expectEnglish('the skill tree list');
      await screenshots(page, 'en-skill-tree');

      // The toolbar keeps one row at 960 px and wraps into two at 800 px, and no control moves
      // when the count appears (it shows inside the search field, the text clear of it).
      const search = page.getByRole('searchbox');
      for (const [width, rows] of /** @type {[number, number][]} */ ([
        [960, 1],
        [800, 2],
      ])) {
        await page.setViewportSize({ width, height: 680 });
        await search.fill('');
        const before = await toolbarLayout(page);
        await search.fill('Piano');
        await page.getByText('1 result', { exact: true }).waitFor();
        const after = await toolbarLayout(page);
        assert.ok(
          before.rows <= rows && after.rows <= rows,
          `${width} px: ${JSON.stringify({ before, after })}`,
        );
        assert.deepEqual(after.widths, before.widths, `${width} px`);
        assert.ok(after.countClear, `${width} px`);
      }
      await search.fill('');
      await page.setViewportSize(VIEWPORT);
      // Rows line up whatever their progress: 0 %, 40 % and 100 % draw bars of one length.
      const bars = await page
        .locator('.skill-row .progress-track')
        .evaluateAll((tracks) => tracks.map((track) => Math.round(track.getBoundingClientRect().width)));
      assert.equal(new Set(bars).size, 1, JSON.stringify(bars));

      await button('Map').click();
      await page.getByRole('group', { name: 'Skill map, categories: 2, skills: 3' }).waitFor();
      await expectEnglish('the skill map');
      await screenshots(page, 'en-skill-map');
      await button('List').click();

      await nav('Dashboard').click();
      await heading('Dashboard').waitFor();
      await page.getByText('Lv 4.0', { exact: true }).waitFor();
      await page.locator('.charts svg[role="img"]').first().waitFor();
      await expectEnglish('the dashboard with charts');
      await screenshots(page, 'en-dashboard');
    });

    it('walks the settings: import, password change, save', async () => {
      await nav('Settings').click();
      await heading('Settings').waitFor();
      await expectEnglish('the settings page');
      await screenshots(page, 'en-settings');
      await page.getByLabel('Auto-lock (minutes)').fill('15');
      await button('Save settings').click();
      await button('Saved ✓').waitFor();

      const chooser = page.getByLabel('Choose a file to import');
      await chooser.setInputFiles({
        name: 'bad.json',
        mimeType: 'application/json',
        buffer: Buffer.from('{"categories": 3}'),
      });
      await expectToast(/^Import failed: /);
      await chooser.setInputFiles({
        name: 'more.json',
        mimeType: 'application/json',
        buffer: Buffer.from(JSON.stringify({ categories: [], skills: [] })),
      });
      await page.getByRole('button', { name: /^Imported, categories: 0, skills: 0$/ }).waitFor();
      await expectEnglish('the import confirmation');

      await page.getByLabel('Current password').fill('not it');
      await page.getByLabel('New password', { exact: true }).fill('next password');
      await page.getByLabel('Confirm new password').fill('other password');
      await button('Change password').click();
      await expectToast('The passwords do not match');
      await page.getByLabel('Confirm new password').fill('next password');
      await button('Change password').click();
      await expectToast('Wrong master password');
      await page.getByLabel('Current password').fill(PASSWORD);
      await button('Change password').click();
      await button('Changed ✓').waitFor();
      await expectEnglish('the password change');
    });

    it('switches to Chinese in the settings and back, each screen as before', async () => {
      await page.getByLabel('Language').selectOption('zh-CN');
      await heading('设置').waitFor();
      const chinese = await page.evaluate(screenText);
      assert.equal(chinese.lang, 'zh-CN');
      await page.getByLabel('界面语言').selectOption('en');
      await heading('Settings').waitFor();
      await page.getByLabel('Language').selectOption('zh-CN');
      await heading('设置').waitFor();
      assert.deepEqual(await page.evaluate(screenText), chinese);
      await page.getByLabel('界面语言').selectOption('en');
      await heading('Settings').waitFor();
    });

    it('locks, refuses a wrong password in English, and unlocks', async () => {
      await page.getByText('Lock', { exact: true }).click();
      await page.getByText('Enter the master password to unlock', { exact: true }).waitFor();
      await expectEnglish('the unlock form');
      await screenshots(page, 'en-lock');
      await field('Master password').fill(PASSWORD);
      await field('Master password').press('Enter');
      await expectToast('Wrong master password');
      await field('Master password').fill('next password');
      await button('Unlock').click();
      await heading('Settings').waitFor();
    });

    it('wipes everything and returns to setup, still in English', async () => {
      await button('Delete all data').click();
      // A confirmation, where the page asks for one, is part of the walk.
      const confirmation = dialog();
      if (await confirmation.count()) {
        await expectEnglish('the wipe confirmation');
        await confirmation.getByRole('button').last().click();
      }
      await page.getByText('Set a master password to protect your data', { exact: true }).waitFor();
      await expectEnglish('the setup form after the wipe');
    });
  },
);
