// @ts-check
// Prints the built script's and style sheet's sizes: raw, gzip and brotli (quality 11).
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { uiDir } from '../e2e/harness.mjs';

const assets = join(process.env.LUMENVINE_UI_DIST ?? join(uiDir, 'dist'), 'assets');
const rows = [];
let brotliTotal = 0;
for (const name of (await readdir(assets)).sort()) {
  const bytes = await readFile(join(assets, name));
  const brotli = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY },
  }).length;
  brotliTotal += brotli;
  rows.push({ file: name, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length, brotli });
}
console.table(rows);
console.log(`script + style sheet, brotli: ${brotliTotal} bytes (${(brotliTotal / 1024).toFixed(1)} KiB)`);
