// The page's ZIP export against the program, and the WebAssembly core's
// frame decode against the native core's, in one interleaved run: in each
// round, for each set of processors, each movie is converted once by the
// program (into a fresh folder, pinned to those processors) and saved as a
// ZIP once by the page (kept open across the rounds in a headless Chromium
// pinned to them, whose pool of save workers follows the processors it
// has), from the click to the saved file, as a download and into a picked
// file; then each movie's frames are decoded once by the native core
// (bench/decode_frames.cpp) and once by each WebAssembly module under
// node (with vectors and without).
//   node bench-zip.mjs ROUNDS PROGRAM DECODE WORK CPUS[;CPUS...] MOVIE...
// CPUS: a taskset list (0,1 or 0-7). A download is the save of a browser
// without the file picker (a served page stages the archive in the
// origin's private file system, and the time ends when the file is
// offered); a picked file is a file of the private file system standing
// in for the one a user picks, written as that one is.
// Prints each round and then, for each movie, set and way, the medians and
// the median and range of the rounds' ratios (the page's speed over the
// program's), and the decode's (the WebAssembly core's time over the
// native core's). The times are taken here: around the program's run, and
// around the click from the save row's state; the page itself keeps no
// timing.
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

import { serveSite } from './serve.mjs';
import { startCore } from './src/core.js';
import { launchChromium, moduleDir, moduleFiles, siteDir, timedZipSave } from './test/support.mjs';

const [rounds = '7', program, decoder, work, cpuList, ...movies] = process.argv.slice(2);
const cpuSets = cpuList.split(';');
const ways = ['download', 'picked'];
const server = await serveSite(siteDir, 0);
const scratch = mkdtempSync(join(tmpdir(), 'animj-bench-'));
const chromium = spawnSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' })
  .stdout.trim();

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const range = (values) => `${Math.min(...values).toFixed(2)} to ${Math.max(...values).toFixed(2)}`;

// A Chromium that runs on `cpus` only, and so does every process it starts.
async function pinnedBrowser(cpus, i) {
  const wrapper = join(scratch, `chromium-${i}`);
  writeFileSync(wrapper, `#!/bin/sh\nexec taskset -c '${cpus}' '${chromium}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  process.env.CHROMIUM = wrapper;
  const browser = await launchChromium(join(scratch, `profile-${i}`));
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(async () => {
    // The download itself is left out of the timing.
    HTMLAnchorElement.prototype.click = function () {};
    const root = await navigator.storage.getDirectory();
    window.pickedFile = async ({ suggestedName }) => root.getFileHandle(suggestedName, { create: true });
    delete Window.prototype.showSaveFilePicker;
  });
  await (await page.$('#files')).uploadFile(...movies);
  await page.waitForFunction((count) => document.querySelectorAll('.movie .save[data-kind="zip"]').length === count,
                             {}, movies.length);
  const processors = await page.evaluate(() => navigator.hardwareConcurrency);
  return { browser, page, processors };
}

// One save of the card of `movie` in `page`, the `way` it is saved.
async function pageRound(page, movie, way) {
  await page.evaluate((picked) => {
    if (picked) window.showSaveFilePicker = window.pickedFile;
    else delete window.showSaveFilePicker;
  }, way === 'picked');
  const cards = await page.$$('.movie');
  for (const card of cards) {
    if ((await card.evaluate((e) => e.textContent)).includes(basename(movie))) return card.evaluate(timedZipSave);
  }
  throw new Error(`no card of ${movie}`);
}

function programRound(movie, cpus) {
  const out = join(work, 'out');
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out);
  const start = process.hrtime.bigint();
  const run = spawnSync('taskset', ['-c', cpus, program, movie, join(out, 'f')],
                        { input: 'y\n', stdio: ['pipe', 'ignore', 'inherit'] });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (run.status !== 0) throw new Error(`${program} ended with ${run.status}`);
  return ms;
}

// The native core's decode of `movie`: a warm pass, then a timed one of
// the frames and one of the frames and their CRCs.
function nativeDecode(movie) {
  const run = spawnSync(decoder, [movie], { encoding: 'utf8' });
  const found = /decode ([\d.]+) crc ([\d.]+)/.exec(run.stdout);
  if (!found) throw new Error(`${decoder}: ${run.stderr}`);
  return { decode: Number(found[1]), crc: Number(found[2]) };
}

// The same under node, through the page's core, with each of the two
// modules: with WebAssembly's vectors (which the page loads where the
// engine runs them) and without.
const { createAnimjModule, wasmBinary } = await moduleFiles();
const cores = {
  vectors: await startCore(createAnimjModule, readFileSync(join(moduleDir, 'animj_web_simd.wasm'))),
  scalar: await startCore(createAnimjModule, wasmBinary),
};
function wasmDecode(core, movie) {
  const opened = core.open(readFileSync(movie), basename(movie));
  const pass = (crcs) => {
    const start = performance.now();
    if (!opened.rewind()) throw new Error('no rewind');
    let sum = 0;
    while (opened.next()) sum += crcs ? opened.bmpCrc32() : 1;
    return performance.now() - start;
  };
  pass(true);
  const times = { decode: pass(false), crc: pass(true) };
  opened.close();
  return times;
}

const browsers = [];
try {
  for (const [i, cpus] of cpuSets.entries()) browsers.push({ cpus, ...(await pinnedBrowser(cpus, i)) });
  for (const { cpus, processors } of browsers) console.log(`processors ${cpus}: the page sees ${processors}`);
  const figures = new Map();  // key -> { program: [], page: [], ratio: [] }
  const note = (key, a, b) => {
    if (!figures.has(key)) figures.set(key, { a: [], b: [], ratio: [] });
    const f = figures.get(key);
    f.a.push(a);
    f.b.push(b);
    f.ratio.push(a / b);
  };
  for (let round = 1; round <= Number(rounds); round++) {
    const said = [];
    for (const { cpus, page } of browsers) {
      for (const movie of movies) {
        const name = basename(movie);
        const ms = programRound(movie, cpus);
        for (const way of ways) {
          const pageMs = await pageRound(page, movie, way);
          note(`zip ${name} on ${cpus}, ${way}`, ms, pageMs);
          said.push(`${name} ${cpus} ${way} ${(ms / pageMs).toFixed(2)}`);
        }
      }
    }
    for (const movie of movies) {
      const native = nativeDecode(movie);
      for (const [kind, core] of Object.entries(cores)) {
        const wasm = wasmDecode(core, movie);
        note(`decode ${basename(movie)} (${kind})`, wasm.decode, native.decode);
        note(`decode and CRC ${basename(movie)} (${kind})`, wasm.crc, native.crc);
        said.push(`${basename(movie)} decode ${kind} ${(wasm.decode / native.decode).toFixed(2)}`);
      }
    }
    console.log(`round ${round}: ${said.join(', ')}`);
  }
  console.log(`\nmedians of ${rounds} rounds`);
  for (const [key, { a, b, ratio }] of figures) {
    if (key.startsWith('zip')) {
      console.log(`${key}: program ${median(a).toFixed(1)} ms, page ${median(b).toFixed(1)} ms, ` +
                  `ratio ${median(ratio).toFixed(2)} of the program's speed (${range(ratio)})`);
    } else {
      console.log(`${key}: WebAssembly ${median(a).toFixed(1)} ms, native ${median(b).toFixed(1)} ms, ` +
                  `${median(ratio).toFixed(2)} x the native time (${range(ratio)})`);
    }
  }
} finally {
  for (const { browser } of browsers) await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
