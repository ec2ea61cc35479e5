// The films each engine makes, read back by ffprobe: in Debian's Chromium
// and Firefox ESR, on the served folder and on the single file from
// file://. Every film offered is saved and holds every frame at the
// module's start, from 0 to the movie's length, with no frame decoded
// out of its order (no B-frames), tagged BT.709 in limited range, at the
// picture's pixel shape; a picture of odd size is padded to even where the
// engine's encoder takes only even ones. A kind not offered is said why.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { serveSite } from '../serve.mjs';
import { downloaded, engines, launchBrowser, nodeCore, plainMovie, repo, siteDir, withScreen, withSequence } from './support.mjs';

const version = JSON.parse(readFileSync(join(repo, 'web/package.json'), 'utf8')).version;
const work = mkdtempSync(join(tmpdir(), 'animj-films-'));
const movieDir = join(work, 'movies');
const core = await nodeCore();
const bouncing = readFileSync(join(repo, 'examples/bouncing.anim'));

// The movies filmed: { name, bytes, shape (the sample aspect ffprobe gives) }.
// Frames of one to three ticks, at 50 and at 60 Hz, over several key frames;
// and pictures of odd width, odd height or both.
const odd = (w, h) => plainMovie({ w, h, pageWidth: 320, pageHeight: 200, xAspect: 1, yAspect: 1, camg: null });
const uneven = Array.from({ length: 398 }, (_, i) => [i % 13, 1 + (i % 3)]);
const movies = [
  { name: 'bouncing.anim', bytes: bouncing, shape: '10:11' },
  // A PAL monitor in its CAMG: 50 ticks a second.
  { name: 'pal steps.anim', bytes: withSequence(withScreen(bouncing, { xAspect: 10, yAspect: 11, camg: 0x00021000 }), uneven),
    shape: '10:11' },
  { name: 'ntsc steps.anim', bytes: withSequence(bouncing, uneven), shape: '10:11' },
  { name: 'odd 127x31.anim', bytes: odd(127, 31), shape: '1:1' },
  { name: 'odd 33x17.anim', bytes: odd(33, 17), shape: '1:1' },
  { name: 'odd 321x11.anim', bytes: odd(321, 11), shape: '1:1' },
  { name: 'odd 64x15.anim', bytes: odd(64, 15), shape: '1:1' },
];

// The module's facts of a movie: its size, and each frame's start and the
// film's end in microseconds at its own rate.
function moduleFacts(bytes, name) {
  const movie = core.open(bytes, name);
  const starts = Array.from({ length: movie.frames + 1 }, (_, i) => movie.startIn(i + 1, movie.tickRate, 1e6));
  const facts = { width: movie.width, height: movie.height, frames: movie.frames, starts };
  movie.close();
  return facts;
}

function probed(path) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_streams', '-show_format', '-show_frames',
                                    '-of', 'json', path], { encoding: 'utf8', maxBuffer: 256 << 20 });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// What is wrong with the film at `path` of the movie `facts` (at `shape`),
// as a list of sentences; empty when nothing is.
function filmFaults(path, facts, shape) {
  const faults = [];
  const { streams: [stream], format, frames } = probed(path);
  const close = (seconds, us) => Math.abs(Number(seconds) * 1e6 - us) <= 1000;
  const end = facts.starts[facts.frames];
  if (!close(stream.start_time, 0)) faults.push(`the stream starts at ${stream.start_time} s`);
  if (!close(format.start_time, 0)) faults.push(`the film starts at ${format.start_time} s`);
  if (!close(format.duration, end)) faults.push(`the film lasts ${format.duration} s, not ${end / 1e6} s`);
  if (Number(stream.has_b_frames ?? 0) !== 0) faults.push(`has_b_frames is ${stream.has_b_frames}`);
  const types = [...new Set(frames.map((f) => f.pict_type))].sort().join('');
  if (!['I', 'IP'].includes(types)) faults.push(`frames of types ${types}`);
  if (frames.length !== facts.frames) faults.push(`${frames.length} frames, not ${facts.frames}`);
  const times = frames.map((f) => Number(f.best_effort_timestamp_time));
  const late = times.findIndex((t, i) => i < facts.frames && !close(t, facts.starts[i]));
  if (late >= 0) faults.push(`frame ${late + 1} at ${times[late]} s, not ${facts.starts[late] / 1e6} s`);
  const tags = [stream.color_primaries, stream.color_transfer, stream.color_space, stream.color_range].join(' ');
  if (tags !== 'bt709 bt709 bt709 tv') faults.push(`colour tags ${tags}`);
  const even = (n) => n + (n & 1);
  const sizeOk = [facts.width, even(facts.width)].includes(stream.width) && [facts.height, even(facts.height)].includes(stream.height);
  if (!sizeOk) faults.push(`${stream.width} x ${stream.height} for ${facts.width} x ${facts.height}`);
  if ((stream.sample_aspect_ratio ?? '1:1') !== shape) faults.push(`pixels of ${stream.sample_aspect_ratio}, not ${shape}`);
  return faults;
}

before(() => {
  mkdirSync(movieDir, { recursive: true });
  for (const movie of movies) writeFileSync(join(movieDir, movie.name), movie.bytes);
});

after(() => rmSync(work, { recursive: true, force: true }));

for (const engine of engines) {
  for (const where of ['served', 'file']) {
    describe(`${engine}, ${where === 'served' ? 'the served folder' : 'the single file from file://'}`, () => {
      const dir = mkdtempSync(join(work, `${engine}-${where}-`));
      const downloads = join(dir, 'downloads');
      let server = null;
      let browser;
      let page;

      before(async () => {
        mkdirSync(downloads);
        let url = pathToFileURL(join(siteDir, `animj-frames-${version}.html`)).href;
        if (where === 'served') {
          server = await serveSite(siteDir, 0);
          url = `http://127.0.0.1:${server.address().port}/`;
        }
        browser = await launchBrowser(engine, join(dir, 'profile'), downloads);
        page = await browser.newPage();
        await page.setViewport({ width: 1000, height: 900 });
        page.on('pageerror', (error) => console.error(`${engine} page error:`, error));
        // The films go to the downloads.
        await page.evaluateOnNewDocument(() => {
          delete window.showSaveFilePicker;
          delete Window.prototype.showSaveFilePicker;
        });
        await page.goto(url, { waitUntil: 'load' });
        await page.waitForSelector('body[data-ready="true"]');
        await (await page.$('#files')).uploadFile(...movies.map((m) => join(movieDir, m.name)));
      });

      after(async () => {
        await browser?.close();
        server?.close();
      });

      // The card of `name` once the worker has said which films it makes:
      // { card, offered: the film kinds shown, why: the word of what is not }.
      async function filmsOf(name) {
        const handle = await page.waitForFunction((n) => {
          const card = [...document.querySelectorAll('.movie')].find((c) => c.querySelector('.name').textContent === n);
          if (!card) return null;
          const shown = [...card.querySelectorAll('.save')].filter((b) => !b.hidden).map((b) => b.dataset.kind);
          const why = card.querySelector('.lacking').textContent;
          return shown.includes('webm') && shown.includes('mp4') || /WebM|H\.264/.test(why) ? card : null;
        }, { timeout: 60_000 }, name);
        const card = handle.asElement();
        const { offered, why } = await card.evaluate((c) => ({
          offered: [...c.querySelectorAll('.save')].filter((b) => !b.hidden).map((b) => b.dataset.kind),
          why: c.querySelector('.lacking').textContent,
        }));
        return { card, offered, why };
      }

      async function saveFilm(card, kind) {
        const before = await card.$$eval('.save-row', (rows) => rows.length);
        await card.$eval(`.save[data-kind="${kind}"]`, (b) => b.click());
        const row = await page.waitForFunction((e, n) => {
          const rows = e.querySelectorAll('.save-row');
          return rows.length > n && ['saved', 'stopped'].includes(rows[0].dataset.state) ? rows[0] : null;
        }, { timeout: 180_000 }, card, before);
        return row.evaluate((r) => ({ state: r.dataset.state, text: r.textContent }));
      }

      for (const movie of movies) {
        test(`${movie.name}: every film offered is saved, each frame at its start, no B-frames, tagged BT.709`, async (t) => {
          const facts = moduleFacts(movie.bytes, movie.name);
          const { card, offered, why } = await filmsOf(movie.name);
          const faults = {};
          for (const kind of ['webm', 'mp4']) {
            if (!offered.includes(kind)) {
              assert.match(why, kind === 'webm' ? /WebM/ : /H\.264/, `${kind} is neither offered nor said why`);
              t.diagnostic(`${kind} not offered: ${why}`);
              continue;
            }
            const row = await saveFilm(card, kind);
            if (row.state !== 'saved') {
              faults[kind] = [row.text];
              continue;
            }
            const path = await downloaded(downloads, `${movie.name.replace(/\.anim$/, '')}.${kind}`);
            const found = filmFaults(path, facts, movie.shape);
            if (found.length) faults[kind] = found;
            rmSync(path);
          }
          assert.deepEqual(faults, {}, movie.name);
        });
      }
    });
  }
}
