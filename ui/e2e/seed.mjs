// @ts-check
// Fills a fresh account through the page's own bridge: the end-to-end tests and the
// benches start from the same kinds of data.

/** @typedef {import('playwright-core').Page} Page */

export const PALETTE = [
  '#30b0c7',
  '#ff9500',
  '#5856d6',
  '#ff2d55',
  '#34c759',
  '#007aff',
  '#af52de',
  '#ff3b30',
];
export const ICONS = ['🎨', '🛠', '📚', '🧮', '🎵', '🌍', '🏃', '🧪', '📷', '✍️'];

/**
 * Sets the master password on the setup form and waits for the main layout.
 * @param {Page} page
 * @param {string} url
 * @param {string} password
 */
export async function setUp(page, url, password) {
  await page.goto(url);
  await page.getByPlaceholder('确认密码', { exact: true }).waitFor();
  await page.getByPlaceholder('主密码', { exact: true }).fill(password);
  await page.getByPlaceholder('确认密码', { exact: true }).fill(password);
  await page.getByPlaceholder('确认密码', { exact: true }).press('Enter');
  await page.getByRole('heading', { name: '仪表盘', exact: true }).waitFor();
}

/**
 * Run inside the page: creates `categories` categories and `skills` skills spread over
 * them, with levels, targets and progress cycling through every value; resolves with what
 * the backend then lists. Self-contained, since only its source text reaches the page.
 * @param {{ categories: number, skills: number, palette: string[], icons: string[] }} request
 * @returns {Promise<{ categories: any[], skills: any[] }>}
 */
export async function fillAccount({ categories, skills, palette, icons }) {
  const call = (/** @type {string} */ name, /** @type {any} */ args) => window.__lumenvine.invoke(name, args);
  for (let i = 0; i < categories; i += 1) {
    const name = `分类 ${String(i + 1).padStart(2, '0')}`;
    await call('create_category', {
      req: { name, icon: icons[i % icons.length], color: palette[i % palette.length] },
    });
  }
  const made = /** @type {{ id: string }[]} */ (await call('get_categories', {}));
  const BATCH = 50;
  for (let start = 0; start < skills; start += BATCH) {
    const batch = [];
    for (let j = start; j < Math.min(skills, start + BATCH); j += 1) {
      const level = (Math.floor(j / 3) % 5) + 1;
      batch.push(
        call('create_skill', {
          req: {
            category_id: made[j % made.length]?.id,
            name: `技能 ${j + 1}`,
            level,
            progress: (j * 37) % 101,
            target_level: Math.min(5, level + (j % 3)),
          },
        }),
      );
    }
    await Promise.all(batch);
  }
  return { categories: made, skills: /** @type {any[]} */ (await call('get_skills', {})) };
}

/**
 * `fillAccount` through Playwright.
 * @param {Page} page
 * @param {{ categories: number, skills: number }} size
 */
export function seed(page, { categories, skills }) {
  return page.evaluate(fillAccount, { categories, skills, palette: PALETTE, icons: ICONS });
}

/**
 * Run inside the page: `categories` categories and `skills` skills spread over them, like
 * `fillAccount` but written through import_data, a few thousand skills per document (the
 * devserver takes bodies up to 1 MiB). A skill made and exported first gives each record's
 * shape. Self-contained, since only its source text reaches the page.
 * @param {{ categories: number, skills: number, palette: string[], icons: string[] }} request
 */
export async function importAccount({ categories, skills, palette, icons }) {
  const call = (/** @type {string} */ name, /** @type {any} */ args) => window.__lumenvine.invoke(name, args);
  for (let i = 0; i < categories; i += 1) {
    const name = `分类 ${String(i + 1).padStart(2, '0')}`;
    await call('create_category', {
      req: { name, icon: icons[i % icons.length], color: palette[i % palette.length] },
    });
  }
  const made = /** @type {{ id: string }[]} */ (await call('get_categories', {}));
  await call('create_skill', { req: { category_id: made[0]?.id, name: 'shape' } });
  const shape = JSON.parse(/** @type {string} */ (await call('export_data', {})));
  const template = shape.skills[0];
  await call('delete_skill', { id: template.id });
  const CHUNK = 2000;
  for (let start = 0; start < skills; start += CHUNK) {
    const records = [];
    for (let j = start; j < Math.min(skills, start + CHUNK); j += 1) {
      const level = (Math.floor(j / 3) % 5) + 1;
      records.push({
        ...template,
        id: crypto.randomUUID(),
        category_id: made[j % made.length]?.id,
        name: `技能 ${j + 1}`,
        level,
        progress: (j * 37) % 101,
        target_level: Math.min(5, level + (j % 3)),
        notes: j % 10 === 0 ? `第 ${j + 1} 条备注` : '',
      });
    }
    await call('import_data', { document: JSON.stringify({ ...shape, categories: [], skills: records }) });
  }
  return { categories: made, skills: /** @type {any[]} */ (await call('get_skills', {})) };
}

/**
 * `importAccount` through Playwright.
 * @param {Page} page
 * @param {{ categories: number, skills: number }} size
 */
export function seedMany(page, { categories, skills }) {
  return page.evaluate(importAccount, { categories, skills, palette: PALETTE, icons: ICONS });
}
