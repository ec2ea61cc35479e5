// What the node tests share: the places of the build's outputs, the core
// started under node, the native program's run of a movie.
import { spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startCore } from '../src/core.js';

export const repo = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const moduleDir = process.env.ANIMJ_WEB_MODULE ?? join(repo, 'build/web-module');
export const siteDir = process.env.ANIMJ_WEB_SITE ?? join(repo, 'build/web');
export const program = process.env.ANIMJ_PROGRAM ?? join(repo, 'build/animj-frames');
export const probe = process.env.ANIMJ_PROBE ?? join(repo, 'build/animj-frames-info');
export const salvage = process.env.ANIMJ_SALVAGE ?? join(repo, 'build/animj-frames-salvage');
export const batch = process.env.ANIMJ_BATCH ?? join(repo, 'build/animj-frames-batch');

// Debian's Chromium, headless, with a fresh profile in `profileDir` and
// nothing that reaches outside (the machine has no network).
export async function launchChromium(profileDir) {
  const { default: puppeteer } = await import('puppeteer-core');
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-default-browser-check'];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromiumPath(), headless: true, userDataDir: profileDir, args });
}

// The engines the page is tested in: Debian's Chromium and Firefox ESR
// (ANIMJ_ENGINES, comma-separated, to choose).
export const engines = (process.env.ANIMJ_ENGINES ?? 'chromium,firefox').split(',').filter(Boolean);

// Debian's Firefox ESR over WebDriver BiDi, headless, a fresh profile in
// `profileDir`, downloads saved into `downloads` without a question.
export async function launchFirefox(profileDir, downloads) {
  const { default: puppeteer } = await import('puppeteer-core');
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: profileDir,
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.start_downloads_in_tmp_dir': false,
      'browser.download.alwaysOpenPanel': false,
    },
  });
}

// A browser of `engine` whose downloads go to `downloads`.
export async function launchBrowser(engine, profileDir, downloads) {
  if (engine === 'firefox') return launchFirefox(profileDir, downloads);
  const browser = await launchChromium(profileDir);
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  return browser;
}

// Run in the page on a movie's card (element.evaluate(timedZipSave)):
// clicks its ZIP save and resolves to the milliseconds from the click to
// the save's row saying it is saved, or rejects with the row's text when
// it stopped. The file saved to the downloads is let go at once, as a
// card removed lets it go.
export const timedZipSave = (card) => new Promise((resolve, reject) => {
  const rows = card.querySelector('.saves');
  const before = rows.childElementCount;
  const start = performance.now();
  new MutationObserver((changes, observer) => {
    const state = rows.childElementCount > before && rows.firstElementChild.dataset.state;
    if (state === 'saved' || state === 'stopped') {
      observer.disconnect();
      rows.firstElementChild.querySelector('a.download')?.dispatchEvent(new Event('animj-forget'));
      if (state === 'saved') resolve(performance.now() - start);
      else reject(new Error(rows.firstElementChild.textContent));
    }
  }).observe(rows, { subtree: true, attributes: true, childList: true });
  card.querySelector('.save[data-kind="zip"]').click();
});

// The downloaded file `name` in `downloads` once whole: Chromium writes
// under another name and renames, Firefox writes `name.part` beside an
// empty `name` and renames over it. Resolves to its path.
export async function downloaded(downloads, name, timeout = 120_000) {
  const path = join(downloads, name);
  const deadline = Date.now() + timeout;
  for (;;) {
    const names = readdirSync(downloads);
    if (names.includes(name) && !names.some((n) => n.endsWith('.part') || n.endsWith('.crdownload'))) return path;
    if (Date.now() > deadline) throw new Error(`no ${name} in the downloads (${names.join(', ')})`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (existsSync(join(dir, name))) return join(dir, name);
    }
  }
  throw new Error('no chromium on PATH (or set CHROMIUM)');
}

// The module's loader and its bytes, as the worker hands them over.
export async function moduleFiles() {
  const { default: createAnimjModule } = await import(join(moduleDir, 'animj_web.mjs'));
  return { createAnimjModule, wasmBinary: readFileSync(join(moduleDir, 'animj_web.wasm')) };
}

export async function nodeCore() {
  const { createAnimjModule, wasmBinary } = await moduleFiles();
  return startCore(createAnimjModule, wasmBinary);
}

// What src/embedding/animj_embed.h declares: the names of its functions,
// and the statuses of AnimjStatus by name (without ANIMJ_).
const embedHeader = () => readFileSync(join(repo, 'src/embedding/animj_embed.h'), 'utf8');
export function headerFunctions() {
  return [...embedHeader().matchAll(/^ANIMJ_API\b[^(]*?\b(animj_\w+)\s*\(/gm)].map((match) => match[1]);
}
// AnimjFacts of the header: each field's offset (the header gives it
// beside the field) and kind, as core.js's FACTS writes them, and the
// offsets C gives fields of those kinds in that order.
export function headerFacts() {
  const body = /typedef struct AnimjFacts \{([^}]*)\}/.exec(embedHeader())[1];
  const kinds = { int32_t: ['int32', 4], uint32_t: ['uint32', 4], double: ['float64', 8], char: ['text', 1] };
  const given = {};
  const laidOut = {};
  let end = 0;
  for (const [, type, name, count, at] of body.matchAll(/^\s*(\w+) (\w+)(?:\[(\d+)\])?;\s*\/\*\s*(\d+)/gm)) {
    const [kind, size] = kinds[type];
    given[name] = count ? [Number(at), kind, Number(count)] : [Number(at), kind];
    end = Math.ceil(end / size) * size;
    laidOut[name] = end;
    end += size * Number(count ?? 1);
  }
  return { given, laidOut, end };
}
export function headerStatuses() {
  const body = /enum AnimjStatus \{([^}]*)\}/.exec(embedHeader())[1];
  return Object.fromEntries([...body.matchAll(/ANIMJ_(\w+)\s*=\s*(\d+)/g)].map(([, name, value]) => [name, Number(value)]));
}

// The movies the program ships and its fuzz seeds and regressions, each
// { name, path, bytes }.
export function sampleMovies() {
  const movies = [];
  for (const folder of ['examples', 'fuzz/corpus', 'fuzz/regressions']) {
    for (const name of readdirSync(join(repo, folder)).sort()) {
      const path = join(repo, folder, name);
      movies.push({ name, path, bytes: readFileSync(path) });
    }
  }
  return movies;
}

// A fresh folder, removed after `use` returns.
export async function inTempDir(use) {
  const dir = mkdtempSync(join(tmpdir(), 'animj-web-'));
  try {
    return await use(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The native program on `moviePath`, frames to `${dir}/${base}`, the
// conversion confirmed: { status, output, file(name) }.
// The answer comes from a file, not a pipe: a program that stops before it
// reads (a movie that does not load) must not make the write fail.
let answerFile = null;
export function runProgram(moviePath, dir, base = 'out') {
  return runConfirmed(program, moviePath, dir, base);
}

// The same of the salvage program.
export function runSalvage(moviePath, dir, base = 'out') {
  return runConfirmed(salvage, moviePath, dir, base);
}

function runConfirmed(executable, moviePath, dir, base) {
  if (!answerFile) {
    const answerDir = mkdtempSync(join(tmpdir(), 'animj-answer-'));
    process.on('exit', () => rmSync(answerDir, { recursive: true, force: true }));
    answerFile = join(answerDir, 'yes');
    writeFileSync(answerFile, 'y\n');
  }
  const answer = openSync(answerFile, 'r');
  let run;
  try {
    run = spawnSync(executable, [moviePath, join(dir, base)], { stdio: [answer, 'pipe', 'pipe'], encoding: 'latin1' });
  } finally {
    closeSync(answer);
  }
  if (run.error) throw run.error;
  return {
    status: run.status,
    output: Buffer.from(run.stdout, 'latin1').toString('utf8'),
    file: (name) => readFileSync(join(dir, name)),
  };
}

// Movie names no file name may keep as they are, each with the base the
// core gives every face: a direction mark would make a name read otherwise
// than it is, Windows takes a device name (before any point) for a device,
// and no name may be ".", "..", empty, or end in a point or a space.
export const hostileNames = [
  ['evil\u202Egpj.anim', 'evil_gpj'],
  ['\u200Fa\u200Eb\u061Cc\u2066d\u2069.anim', '_a_b_c_d_'],
  ['con.anim', '_con'],
  ['NUL.anim', '_NUL'],
  ['com1.anim', '_com1'],
  ['Lpt9.anim', '_Lpt9'],
  ['aux.take.2.anim', '_aux.take.2'],
  ['prn .anim', '_prn'],
  ['console.anim', 'console'],
  ['com10.anim', 'com10'],
  ['...anim', 'movie'],
  ['..anim', 'movie'],
  [' .anim', 'movie'],
  ['trailing dot..anim', 'trailing dot'],
];

export function writeMovie(dir, name, bytes) {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

// ---- Movies made in the tests ---------------------------------------------

function be16(value) {
  const bytes = Buffer.alloc(2);
  bytes.writeUInt16BE(value & 0xffff);
  return bytes;
}

export function iffChunk(id, data) {
  const header = Buffer.alloc(8);
  header.write(id, 0, 'latin1');
  header.writeUInt32BE(data.length, 4);
  return Buffer.concat([header, data, Buffer.alloc(data.length & 1)]);
}

export function iffForm(type, chunks) {
  return iffChunk('FORM', Buffer.concat([Buffer.from(type, 'latin1'), ...chunks]));
}

// The smallest movie of a screen: a picture of one plane (colour 0
// throughout), then one ANIM-J delta that changes nothing, shown as frames
// 2, 3 and 4.
//   BMHD   w, h, x, y, planes, masking, compression, pad, transparent,
//          xAspect, yAspect, pageWidth, pageHeight
//   CAMG   the display mode, when `camg` is not null
//   ANHD   operation 'J', reltime 1; DLTA the end word alone
//   ANSQ   two entries (delta 0, 2 ticks)
export function plainMovie({ w, h, pageWidth, pageHeight, xAspect, yAspect, camg }) {
  const bmhd = Buffer.concat([be16(w), be16(h), be16(0), be16(0), Buffer.from([1, 0, 0, 0]), be16(0),
                              Buffer.from([xAspect, yAspect]), be16(pageWidth), be16(pageHeight)]);
  const modes = [];
  if (camg !== null) {
    modes.push(iffChunk('CAMG', Buffer.alloc(4)));
    modes[0].writeUInt32BE(camg >>> 0, 8);
  }
  const rowBytes = Math.ceil(w / 16) * 2;
  const picture = iffForm('ILBM', [iffChunk('BMHD', bmhd), iffChunk('CMAP', Buffer.from([0, 0, 0, 255, 255, 255])),
                                   ...modes, iffChunk('BODY', Buffer.alloc(rowBytes * h))]);
  const anhd = Buffer.alloc(40);
  anhd[0] = 'J'.charCodeAt(0);
  anhd[17] = 1;
  const delta = iffForm('ILBM', [iffChunk('ANHD', anhd), iffChunk('DLTA', be16(0))]);
  const sequence = iffChunk('ANSQ', Buffer.concat([be16(0), be16(2), be16(0), be16(2)]));
  return iffForm('ANIM', [picture, delta, sequence]);
}

// Where chunk `id` of the movie's first picture (its first FORM) starts.
function pictureChunkAt(bytes, id) {
  const end = 8 + bytes.readUInt32BE(16);
  for (let at = 24; at + 8 <= end;) {
    const size = bytes.readUInt32BE(at + 4);
    if (bytes.toString('latin1', at, at + 4) === id) return at;
    at += 8 + size + (size & 1);
  }
  throw new Error(`no ${id} chunk`);
}

// A copy of a movie whose BMHD aspect and CAMG mode (the movie has one)
// are changed in place.
export function withScreen(movieBytes, { xAspect, yAspect, camg }) {
  const bytes = Buffer.from(movieBytes);
  const bmhd = pictureChunkAt(bytes, 'BMHD');
  bytes[bmhd + 8 + 14] = xAspect;
  bytes[bmhd + 8 + 15] = yAspect;
  bytes.writeUInt32BE(camg >>> 0, pictureChunkAt(bytes, 'CAMG') + 8);
  return bytes;
}

// The top-level chunk `id` of a movie: where it starts, or -1.
function topChunkAt(bytes, id) {
  let found = -1;
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = bytes.readUInt32BE(at + 4);
    if (bytes.toString('latin1', at, at + 4) === id) found = at;
    at += 8 + size + (size & 1);
  }
  return found;
}

// A copy of a movie whose ANSQ (its last chunk) announces `entries`
// entries, however few the file holds.
export function withAnnouncedSequence(movieBytes, entries) {
  const bytes = Buffer.from(movieBytes);
  const at = topChunkAt(bytes, 'ANSQ');
  if (at < 0) throw new Error('no ANSQ chunk');
  bytes.writeUInt32BE(4 * entries, at + 4);
  return bytes;
}

// A copy of an example movie whose sequence (ANSQ, the movie's last chunk)
// is `entries`, each [delta index, duration]: a movie of entries.length + 2
// frames from a few deltas.
export function withSequence(movieBytes, entries) {
  const bytes = Buffer.from(movieBytes);
  const sequenceAt = topChunkAt(bytes, 'ANSQ');
  if (sequenceAt < 0) throw new Error('no ANSQ chunk');
  const chunk = Buffer.alloc(8 + 4 * entries.length);
  chunk.write('ANSQ', 0, 'latin1');
  chunk.writeUInt32BE(4 * entries.length, 4);
  entries.forEach(([delta, duration], i) => {
    chunk.writeInt16BE(delta, 8 + 4 * i);
    chunk.writeInt16BE(duration, 10 + 4 * i);
  });
  const movie = Buffer.concat([bytes.subarray(0, sequenceAt), chunk]);
  movie.writeUInt32BE(movie.length - 8, 4);
  return movie;
}

// The BMP's pixels as RGBA rows, top row first, as a canvas holds them.
export function rgbaOfBmp(bmp) {
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  const stride = Math.ceil((3 * width) / 4) * 4;
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    const row = bmp.readUInt32LE(10) + (height - 1 - y) * stride;
    for (let x = 0; x < width; x++) {
      rgba[(y * width + x) * 4] = bmp[row + 3 * x + 2];
      rgba[(y * width + x) * 4 + 1] = bmp[row + 3 * x + 1];
      rgba[(y * width + x) * 4 + 2] = bmp[row + 3 * x];
      rgba[(y * width + x) * 4 + 3] = 255;
    }
  }
  return rgba;
}
