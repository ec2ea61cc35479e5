// Builds the page twice into SITE_DIR:
//   node build.mjs MODULE_DIR SITE_DIR
// MODULE_DIR holds the converter's animj_web.mjs and animj_web.wasm, and
// animj_web_simd.wasm, the same with WebAssembly's vectors, which engines
// that run them load (simd.js) (the `web` preset's build). The page's script and worker are bundled with their
// packages by esbuild.
// - index.html, main.js, worker.js, style.css and the two modules: the page
//   as a folder any static host serves, with its manifest, icon and service
//   worker (sw.js, which keeps the files for use offline: its version is
//   the build's id, a hash of what the page is made from).
// - animj-frames-VERSION.html (VERSION: the project's, from ../VERSION):
//   the page as one file that opens from a disk, with no server and no
//   network. Its style and script are inline, allowed by their hashes; the
//   script holds the worker's text, which holds the module's bytes, and
//   starts the worker from a blob: URL.
// Each build has an id, a hash of what the page is made from (its sources,
// the module, the packages' versions): the page, its workers and its
// service worker carry it (build-id.js), so that a page never works with
// a worker of another build, and the service worker's version is it.
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { contentPolicy, hashSource } from './policy.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const [moduleDir = join(here, '../build/web-module'), siteDir = join(here, '../build/web')] = process.argv.slice(2);
const site = resolve(siteDir);
const source = (name) => join(here, 'src', name);

const version = /^(\d+\.\d+\.\d+)\n?$/.exec(readFileSync(join(here, '../VERSION'), 'utf8'))?.[1];
if (!version) throw new Error('VERSION holds no version');

const made = createHash('sha256');
const madeOf = [
  ...readdirSync(join(here, 'src')).sort().map((name) => source(name)),
  join(here, 'build.mjs'), join(here, 'policy.mjs'), join(here, 'package-lock.json'),
  resolve(moduleDir, 'animj_web.mjs'), resolve(moduleDir, 'animj_web.wasm'), resolve(moduleDir, 'animj_web_simd.wasm'),
];
for (const path of madeOf) made.update(basename(path)).update('\0').update(readFileSync(path));
const buildId = made.update(version).digest('hex').slice(0, 16);

rmSync(site, { recursive: true, force: true });
mkdirSync(site, { recursive: true });

const bundling = {
  bundle: true,
  format: 'esm',
  target: ['chrome94', 'firefox100', 'safari16'],
  minify: true,
  logLevel: 'warning',
  define: { ANIMJ_BUILD_ID: JSON.stringify(buildId) },
};
const moduleLoader = { 'animj-web-module': resolve(moduleDir, 'animj_web.mjs') };
// One loader for both modules: the two builds' loaders differ in the
// module's file name only, which a loader handed the bytes never uses.
const loaderText = (name) => readFileSync(resolve(moduleDir, `${name}.mjs`), 'utf8').replaceAll(`${name}.wasm`, 'MODULE');
if (loaderText('animj_web') !== loaderText('animj_web_simd')) throw new Error('the two modules\' loaders differ');

// The served page: the worker started from worker.js, the module's bytes
// fetched from the site.
await build({
  ...bundling,
  entryPoints: { main: source('main.js'), worker: source('worker.js') },
  outdir: site,
  sourcemap: true,
  legalComments: 'linked',
  alias: { ...moduleLoader, 'animj-new-worker': source('new-worker.js'), 'animj-module-bytes': source('module-bytes.js') },
});
copyFileSync(resolve(moduleDir, 'animj_web.wasm'), join(site, 'animj_web.wasm'));
copyFileSync(resolve(moduleDir, 'animj_web_simd.wasm'), join(site, 'animj_web_simd.wasm'));
copyFileSync(source('style.css'), join(site, 'style.css'));

copyFileSync(source('icon.svg'), join(site, 'icon.svg'));
copyFileSync(source('manifest.webmanifest'), join(site, 'manifest.webmanifest'));

const page = readFileSync(source('index.html'), 'utf8');
const policyMeta = /(<meta http-equiv="Content-Security-Policy" content=")[^"]*(">)/;
if (!policyMeta.test(page)) throw new Error('index.html has no content policy to fill in');
const withPolicy = (html, policy) => html.replace(policyMeta, (_, start, end) => `${start}${policy}${end}`);
writeFileSync(join(site, 'index.html'), withPolicy(page, contentPolicy()));

const offline = ['index.html', 'main.js', 'worker.js', 'style.css', 'animj_web.wasm', 'animj_web_simd.wasm', 'icon.svg',
                 'manifest.webmanifest'];
const worker = readFileSync(source('sw.js'), 'utf8')
  .replace("const VERSION = 'unbuilt';", () => `const VERSION = '${buildId}';`)
  .replace('const FILES = [];', () => `const FILES = ${JSON.stringify(['./', ...offline])};`);
if (worker.includes("'unbuilt'") || worker.includes('FILES = [];')) throw new Error('sw.js has no version or files to fill in');
writeFileSync(join(site, 'sw.js'), worker);

// ---- The single file ----------------------------------------------------------

// An entry point bundled to one text (`options` added), with the modules
// named in `inlined` given by their source text.
async function bundled(entry, inlined, options = {}) {
  const result = await build({
    ...bundling,
    ...options,
    define: { ...bundling.define, ...options.define },
    entryPoints: [entry],
    write: false,
    legalComments: 'eof',
    alias: moduleLoader,
    plugins: [{
      name: 'inlined',
      setup(builder) {
        const names = new RegExp(`^(${Object.keys(inlined).join('|')})$`);
        builder.onResolve({ filter: names }, ({ path }) => ({ path, namespace: 'inlined' }));
        builder.onLoad({ filter: /.*/, namespace: 'inlined' }, ({ path }) => ({
          contents: inlined[path], loader: 'js', resolveDir: join(here, 'src'),
        }));
      },
    }],
  });
  return result.outputFiles[0].text;
}

// A page opened from file:// has an opaque origin, and Chromium starts no
// module worker there, even from a blob: URL: the worker is a classic
// script, where the module loader's own place (import.meta.url) is
// undefined; handed the bytes, it never needs it.
const base64Of = (name) => JSON.stringify(readFileSync(resolve(moduleDir, name)).toString('base64'));
const workerText = await bundled(source('worker.js'), {
  'animj-module-bytes': `import { hasSimd } from './simd.js';
const text = hasSimd() ? ${base64Of('animj_web_simd.wasm')} : ${base64Of('animj_web.wasm')};
export default async function moduleBytes() { return Uint8Array.from(atob(text), (c) => c.charCodeAt(0)); }`,
}, { format: 'iife', define: { 'import.meta.url': 'undefined' } });
// One blob: URL for the page's life: a worker that stopped is started again.
const mainText = await bundled(source('main.js'), {
  'animj-new-worker': `import { WORKER_NAME, watchBuild } from './build-id.js';
const url = URL.createObjectURL(new Blob([${JSON.stringify(workerText)}], { type: 'text/javascript' }));
export default function newWorker() { return watchBuild(new Worker(url, { name: WORKER_NAME })); }`,
});
const style = readFileSync(source('style.css'), 'utf8');

// Inline, a text must not end its element early or open a comment that
// changes how the rest of the element is read.
for (const [name, text] of [['the script', mainText], ['the style', style]]) {
  if (/<\/(script|style)|<!--/i.test(text)) throw new Error(`${name} cannot be inlined: it holds </script, </style or <!--`);
}

// The single file has no manifest: an installed page is the served one's.
const parts = [
  ['  <link rel="manifest" href="manifest.webmanifest">\n', ''],
  ['<link rel="stylesheet" href="style.css">', `<style>${style}</style>`],
  ['<script type="module" src="main.js"></script>', `<script type="module">${mainText}</script>`],
];
let single = withPolicy(page, contentPolicy({
  scripts: [hashSource(mainText)], styles: [hashSource(style)], workers: ['blob:'], connect: ["'none'"],
  manifests: ["'none'"],
}));
for (const [link, inline] of parts) {
  if (!single.includes(link)) throw new Error(`index.html has no ${link}`);
  single = single.replace(link, () => inline);
}
const singleFile = join(site, `animj-frames-${version}.html`);
writeFileSync(singleFile, single);
console.log(site);
console.log(singleFile);
