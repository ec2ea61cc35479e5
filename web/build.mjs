// Builds the page into a folder any static host serves:
//   node build.mjs MODULE_DIR SITE_DIR
// MODULE_DIR holds the converter's animj_web.mjs and animj_web.wasm (the
// `web` preset's build); the page's script and worker are bundled with
// their packages by esbuild, the rest copied.
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const [moduleDir = join(here, '../build/web-module'), siteDir = join(here, '../build/web')] = process.argv.slice(2);
const site = resolve(siteDir);

rmSync(site, { recursive: true, force: true });
mkdirSync(site, { recursive: true });

await build({
  entryPoints: { main: join(here, 'src/main.js'), worker: join(here, 'src/worker.js') },
  outdir: site,
  bundle: true,
  format: 'esm',
  target: ['chrome94', 'firefox100', 'safari16'],
  minify: true,
  sourcemap: true,
  legalComments: 'linked',
  alias: { 'animj-web-module': resolve(moduleDir, 'animj_web.mjs') },
  logLevel: 'warning',
});

copyFileSync(resolve(moduleDir, 'animj_web.wasm'), join(site, 'animj_web.wasm'));
for (const name of ['index.html', 'style.css']) copyFileSync(join(here, 'src', name), join(site, name));
console.log(site);
