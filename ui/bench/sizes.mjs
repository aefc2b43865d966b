// @ts-check
// Prints the built scripts' and style sheets' sizes: raw, gzip and brotli (quality 11), and
// what loads first (the index script and sheet, which the lock screen needs) apart from the
// parts that load when asked for (the unlocked layout). Budget for the first: 40 KB brotli.
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { uiDir } from '../e2e/harness.mjs';

const assets = join(process.env.LUMENVINE_UI_DIST ?? join(uiDir, 'dist'), 'assets');
const rows = [];
let brotliTotal = 0;
let brotliFirst = 0;
for (const name of (await readdir(assets)).sort()) {
  const bytes = await readFile(join(assets, name));
  const brotli = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY },
  }).length;
  brotliTotal += brotli;
  if (name.startsWith('index-')) brotliFirst += brotli;
  rows.push({ file: name, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length, brotli });
}
console.table(rows);
const kib = (/** @type {number} */ bytes) => `${bytes} bytes (${(bytes / 1024).toFixed(1)} KiB)`;
console.log(`first load (index script + style sheet), brotli: ${kib(brotliFirst)}`);
console.log(`everything, brotli: ${kib(brotliTotal)}`);
