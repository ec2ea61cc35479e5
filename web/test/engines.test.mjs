// The page as users have it, in both engines (Debian's Chromium and
// Firefox ESR), each on the served folder and on the single file opened
// from file://: the summary, the player's frames against the program's BMP
// files and its fit, the list (the same file twice, two of one name,
// removing, clearing), the saves (one click, Cancel on each, Save all, a
// folder and a picked file where the engine has them) against the
// program's files, and what an engine lacks said rather than failed.
// Screenshots at 390 x 844 and 1280 x 800 go to build/web-test/.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { serveSite } from '../serve.mjs';
import {
  downloaded, engines, launchBrowser, nodeCore, plainMovie, repo, rgbaOfBmp, runProgram, runSalvage, siteDir, timedZipSave,
  withSequence,
} from './support.mjs';

const version = JSON.parse(readFileSync(join(repo, 'web/package.json'), 'utf8')).version;
const shots = join(repo, 'build/web-test');
const work = mkdtempSync(join(tmpdir(), 'animj-engines-'));
const movieDir = join(work, 'movies');
const example = (name) => readFileSync(join(repo, 'examples', name));

// The movies, written where the file input takes them: two of one name in
// folders of their own, a long one, and one of 640 x 400.
const paths = {
  bouncing: join(movieDir, 'bouncing.anim'),
  halfbrite: join(movieDir, 'halfbrite.anim'),
  twin: join(movieDir, 'other', 'bouncing.anim'),
  long: join(movieDir, 'long walk.anim'),
  wide: join(movieDir, 'wide.anim'),
  // 800 frames of 640 x 400: a ZIP of 614 540 126 bytes.
  large: join(movieDir, 'large.anim'),
  // hamsweep.anim cut short at 50 000 bytes, inside its third delta.
  half: join(movieDir, 'half.anim'),
};

const core = await nodeCore();

// The frames and times a saved GIF or film holds, as ffprobe reads them:
// { frames, duration } (duration in seconds).
function probed(path) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-count_frames', '-show_entries',
                                    'stream=nb_read_frames:format=duration', '-of', 'json', path], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const { streams: [stream], format } = JSON.parse(run.stdout);
  return { frames: Number(stream.nb_read_frames), duration: Number(format.duration) };
}

const programs = new Map();
// The program's run of a movie (once): { dir, file(name), names }.
function programRun(path, base) {
  const key = `${path}\n${base}`;
  if (!programs.has(key)) {
    const dir = mkdtempSync(join(work, 'program-'));
    const run = runProgram(path, dir, base);
    programs.set(key, { ...run, dir, names: readdirSync(dir).sort() });
  }
  return programs.get(key);
}

before(() => {
  mkdirSync(shots, { recursive: true });
  mkdirSync(join(movieDir, 'other'), { recursive: true });
  writeFileSync(paths.bouncing, example('bouncing.anim'));
  writeFileSync(paths.halfbrite, example('halfbrite.anim'));
  writeFileSync(paths.twin, example('bouncing.anim').subarray(0, 100));
  writeFileSync(paths.long, withSequence(example('bouncing.anim'), Array.from({ length: 798 }, (_, i) => [i % 13, 1])));
  const wide = plainMovie({ w: 640, h: 400, pageWidth: 640, pageHeight: 400, xAspect: 1, yAspect: 1, camg: null });
  writeFileSync(paths.wide, wide);
  writeFileSync(paths.large, withSequence(wide, Array.from({ length: 798 }, () => [0, 1])));
  writeFileSync(paths.half, example('hamsweep.anim').subarray(0, 50000));
});

after(() => rmSync(work, { recursive: true, force: true }));

// Every reply of the worker's that says it played the movie again from
// frame 1 to show a frame, counted in the page.
// And every request the page sends the worker, with the replies each had.
function countRewinds() {
  window.rewinds = 0;
  window.replies = new Map();  // req -> [request type, replies]
  window.Worker = class extends window.Worker {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', ({ data }) => {
        if (data?.type === 'frame' && data.rewound) window.rewinds += 1;
        if (data?.req !== undefined) {
          const asked = window.replies.get(data.req) ?? ['(never asked)', 0];
          asked[1] += 1;
          window.replies.set(data.req, asked);
        }
      });
    }

    postMessage(message, transfer) {
      if (message?.req !== undefined) window.replies.set(message.req, [message.type, 0]);
      return super.postMessage(message, transfer);
    }
  };
}

for (const engine of engines) {
  for (const where of ['served', 'file']) {
    describe(`${engine}, ${where === 'served' ? 'the served folder' : 'the single file from file://'}`, () => {
      const dir = mkdtempSync(join(work, `${engine}-${where}-`));
      const downloads = join(dir, 'downloads');
      let server = null;
      let browser;
      let page;
      const asked = [];  // what the server was asked for
      const requested = [];  // every address the page asked for

      before(async () => {
        mkdirSync(downloads);
        let url = pathToFileURL(join(siteDir, `animj-frames-${version}.html`)).href;
        if (where === 'served') {
          server = await serveSite(siteDir, 0);
          server.on('request', (request) => asked.push(request.url));
          url = `http://127.0.0.1:${server.address().port}/`;
        }
        browser = await launchBrowser(engine, join(dir, 'profile'), downloads);
        page = await browser.newPage();
        await page.setViewport({ width: 1000, height: 900 });
        page.on('request', (request) => requested.push(request.url()));
        page.on('pageerror', (error) => console.error(`${engine} page error:`, error));
        await page.evaluateOnNewDocument(countRewinds);
        await page.evaluateOnNewDocument(() => {
          window.refused = [];
          document.addEventListener('securitypolicyviolation', (event) => {
            window.refused.push(`${event.violatedDirective} ${event.blockedURI}`);
          });
          // The saves in these tests are downloads; the picked file and
          // folder are tried in tests of their own.
          window.pickers = { file: window.showSaveFilePicker, folder: window.showDirectoryPicker };
          delete window.showSaveFilePicker;
          delete Window.prototype.showSaveFilePicker;
        });
        await page.goto(url, { waitUntil: 'load' });
        await page.waitForSelector('body[data-ready="true"]');
      });

      after(async () => {
        await browser?.close();
        server?.close();
      });

      const choose = async (...files) => (await page.$('#files')).uploadFile(...files);
      const cards = () => page.$$eval('.movie', (all) => all.map((c) => ({
        name: c.querySelector('.name').textContent, summary: c.querySelector('.summary').textContent,
        playing: c.classList.contains('playing'),
      })));
      // The card of index i once it has loaded or failed.
      async function card(i) {
        const handle = await page.waitForFunction((n) => {
          const found = document.querySelectorAll('.movie')[n];
          return found && found.querySelector('.summary').textContent !== 'Reading…' ? found : null;
        }, { timeout: 30_000 }, i);
        return handle.asElement();
      }
      // Clicks a save button and waits for its row to end: { state, text }.
      async function saveFrom(element, kind) {
        const before = await element.$$eval('.save-row', (rows) => rows.length);
        await element.$eval(`.save[data-kind="${kind}"]`, (b) => b.click());
        const row = await page.waitForFunction((e, n) => {
          const rows = e.querySelectorAll('.save-row');
          return rows.length > n && ['saved', 'stopped'].includes(rows[0].dataset.state) ? rows[0] : null;
        }, { timeout: 120_000 }, element, before);
        return row.evaluate((r) => ({ state: r.dataset.state, text: r.textContent }));
      }
      const unzipped = (zip, name) => {
        const out = join(dir, `unzipped-${name}`);
        const unzip = spawnSync('unzip', ['-q', zip, '-d', out], { encoding: 'utf8' });
        assert.equal(unzip.status, 0, unzip.stderr);
        return out;
      };
      const sameFiles = (folder, run, what) => {
        const names = readdirSync(folder).sort();
        assert.deepEqual(names, run.names, what);
        for (const name of names) assert.ok(readFileSync(join(folder, name)).equals(run.file(name)), `${what}: ${name}`);
      };

      test('the summary as the program prints it, without its empty first line; the list says what it holds', async () => {
        await choose(paths.bouncing);
        const summary = await (await card(0)).$eval('.summary', (e) => e.textContent);
        const { output } = programRun(paths.bouncing, 'bouncing');
        assert.ok(summary.startsWith('320 x 200, 5 planes'), summary);
        assert.equal(output.replace(/^\n+/, '').slice(0, summary.length), summary);
        assert.equal(await page.$eval('#count', (e) => e.textContent), '1 movie in the list.');
        // The input's own words ("No file chosen") are not shown.
        assert.equal(await page.$eval('#files', (input) => getComputedStyle(input).opacity), '0');
        // The movie chosen took the player, and its card is marked.
        await page.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1', { timeout: 30_000 });
        assert.deepEqual((await cards()).map((c) => c.playing), [true]);
      });

      test('the player holds the program\'s frames stepping forward and back, and steps back without playing again from frame 1', async () => {
        const run = programRun(paths.bouncing, 'bouncing');
        await page.select('#zoom', '1');
        await page.select('#aspect', 'square');
        const expectShown = async (k) => {
          await page.waitForFunction((n) => document.querySelector('#screen').dataset.frame === String(n), {}, k);
          const pixels = await page.$eval('#screen', (canvas) =>
            Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data));
          const want = rgbaOfBmp(run.file(`bouncing.${String(k).padStart(4, '0')}.bmp`));
          assert.ok(Buffer.from(pixels).equals(want), `canvas differs from frame ${k}`);
        };
        await expectShown(1);
        for (const k of [2, 3, 4, 5]) {
          await page.click('#forward');
          await expectShown(k);
        }
        for (const k of [4, 3, 2]) {
          await page.click('#back');
          await expectShown(k);
        }
        assert.equal(await page.evaluate(() => window.rewinds), 0);
        assert.equal(await page.$eval('#screen', (c) => getComputedStyle(c).imageRendering), 'pixelated');
      });

      test('stepping back far into a long movie plays it again from frame 1 at most once', async () => {
        await choose(paths.long);
        await card(1);
        await page.waitForFunction(() => /long walk/.test(document.querySelector('#playing-name').textContent));
        await page.click('#play');
        await page.waitForFunction(() => Number(document.querySelector('#screen').dataset.frame) >= 300, { timeout: 30_000 });
        await page.click('#play');
        const from = Number(await page.$eval('#screen', (c) => c.dataset.frame));
        const rewinds = await page.evaluate(() => window.rewinds);
        for (let k = from - 1; k >= from - 20; k--) {
          await page.click('#back');
          await page.waitForFunction((n) => document.querySelector('#screen').dataset.frame === String(n), {}, k);
        }
        assert.ok(await page.evaluate(() => window.rewinds) - rewinds <= 1);
      });

      test('the same file chosen again is one card; two of one name are told apart; a card is removed, the list cleared', async () => {
        await choose(paths.bouncing, paths.long);
        assert.equal((await cards()).length, 2);
        await choose(paths.twin);
        await card(2);
        assert.equal((await cards()).length, 3);
        // The new movie did not load: the player keeps the one it had.
        const line = await page.$eval('#playing-name', (e) => e.textContent);
        assert.match(line, /^long walk\.anim$/);
        await (await card(0)).$eval('.show', (b) => b.click());
        const told = await page.$eval('#playing-name', (e) => e.textContent);
        assert.match(told, /^bouncing\.anim \(\d[\d,]* bytes, changed .+\)$/);
        assert.ok(told.includes(statSync(paths.bouncing).size.toLocaleString('en')), told);
        // Removed, the twin takes the name alone again.
        await (await card(2)).$eval('.remove', (b) => b.click());
        assert.deepEqual((await cards()).map((c) => c.name), ['bouncing.anim', 'long walk.anim']);
        await (await card(1)).$eval('.remove', (b) => b.click());
        assert.equal(await page.$eval('#count', (e) => e.textContent), '1 movie in the list.');
        await page.click('#clear');
        assert.equal((await cards()).length, 0);
        assert.equal(await page.$eval('#player', (p) => p.hidden), true);
        assert.equal(await page.$eval('#count', (e) => e.textContent), 'No movies yet.');
        // Chosen again after that, it is a card again and plays.
        await choose(paths.bouncing);
        await card(0);
        await page.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1', { timeout: 30_000 });
      });

      test('one click saves the ZIP, whole and the program\'s files byte for byte', async () => {
        const row = await saveFrom(await card(0), 'zip');
        assert.equal(row.state, 'saved', row.text);
        sameFiles(unzipped(await downloaded(downloads, 'bouncing.zip'), 'bouncing'), programRun(paths.bouncing, 'bouncing'),
                  'bouncing.zip');
      });

      test('every save can be cancelled, not only the first: at once, and while it runs', async () => {
        await choose(paths.long);
        const element = await card(1);
        const stopped = async () => {
          await page.waitForFunction((e) => e.querySelector('.save-row').dataset.state === 'stopped', { timeout: 30_000 }, element);
          assert.match(await element.$eval('.save-row', (r) => r.textContent), /Cancelled/);
        };
        for (const kind of ['zip', 'gif']) {
          await element.$eval(`.save[data-kind="${kind}"]`, (b) => {
            b.click();
            b.closest('.movie').querySelector('.save-row .cancel').click();
          });
          await stopped();
          await element.$eval(`.save[data-kind="${kind}"]`, (b) => b.click());
          await page.waitForFunction((e) => {
            const row = e.querySelector('.save-row');
            if (row.dataset.state !== 'saving' || !row.querySelector('progress').value) return false;
            row.querySelector('.cancel').click();
            return true;
          }, { timeout: 30_000, polling: 'mutation' }, element);
          await stopped();
        }
        assert.deepEqual(readdirSync(downloads).filter((n) => n.startsWith('long walk')), []);
      });

      test('Save all: one ZIP of the movies, a folder for each with the program\'s files', async () => {
        await (await card(1)).$eval('.remove', (b) => b.click());
        await choose(paths.halfbrite);
        await card(1);
        await page.click('#save-all');
        await page.waitForFunction(() => ['saved', 'stopped'].includes(document.querySelector('#all-saves .save-row')?.dataset.state),
                                   { timeout: 120_000 });
        const out = unzipped(await downloaded(downloads, 'movies.zip'), 'all');
        assert.deepEqual(readdirSync(out).sort(), ['bouncing', 'halfbrite']);
        sameFiles(join(out, 'bouncing'), programRun(paths.bouncing, 'bouncing'), 'bouncing/');
        sameFiles(join(out, 'halfbrite'), programRun(paths.halfbrite, 'halfbrite'), 'halfbrite/');
      });

      test('what this engine lacks is hidden with a word of why', async () => {
        const element = await card(0);
        // The film kinds are known once the worker has said: each film
        // button shown, or the word of why it is not.
        const { kinds, why } = await page.waitForFunction((e) => {
          const said = e.querySelector('.lacking').textContent;
          const shown = Object.fromEntries([...e.querySelectorAll('.save')].map((b) => [b.dataset.kind, !b.hidden]));
          return shown.webm && shown.mp4 || said ? { kinds: shown, why: said } : null;
        }, { timeout: 30_000 }, element).then((h) => h.jsonValue());
        const hasFolder = await page.evaluate(() => typeof window.pickers.folder === 'function');
        assert.equal(kinds.zip, true);
        assert.equal(kinds.gif, true);
        assert.equal(kinds.folder, hasFolder);
        if (!hasFolder) assert.match(why, /folder/);
        if (!kinds.webm) assert.match(why, /WebM/);
        if (!kinds.mp4) assert.match(why, /H\.264/);
      });

      test('the default zoom fits: at 390 x 844 the width of the player and no sideways scrolling, at 1280 x 800 a 640 x 400 movie leaves the controls and saves in view', async () => {
        await page.select('#zoom', 'fit');
        await page.select('#aspect', 'movie');
        await page.setViewport({ width: 390, height: 844 });
        await (await card(0)).$eval('.show', (b) => b.click());
        await page.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1');
        const narrow = await page.evaluate(() => ({
          scroll: document.scrollingElement.scrollWidth, inner: innerWidth,
          width: parseFloat(document.querySelector('#screen').style.width),
          room: document.querySelector('#player').clientWidth,
        }));
        assert.ok(narrow.scroll <= narrow.inner, `the page is ${narrow.scroll} px wide in ${narrow.inner}`);
        // 320 x 200 of 10 : 11 pixels on a phone: as wide as the player.
        assert.equal(narrow.width, narrow.room);
        await page.screenshot({ path: join(shots, `${engine}-${where}-390.png`), fullPage: true });

        await page.setViewport({ width: 1280, height: 800 });
        await choose(paths.wide);
        await page.waitForFunction(() => /wide\.anim/.test(document.querySelector('#playing-name').textContent), { timeout: 30_000 });
        await page.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1');
        const inView = await page.evaluate(() => {
          const bottom = (selector) => document.querySelector(selector).getBoundingClientRect().bottom;
          const screen = document.querySelector('#screen').getBoundingClientRect();
          return {
            controls: bottom('#position'), saves: bottom('#to-saves'),
            height: innerHeight, top: screen.top, width: screen.width,
          };
        });
        assert.ok(inView.top > -1, `the picture starts at ${inView.top}`);
        assert.ok(inView.controls <= inView.height, `the controls end at ${inView.controls} of ${inView.height}`);
        assert.ok(inView.saves <= inView.height, `the save buttons end at ${inView.saves} of ${inView.height}`);
        assert.equal(inView.width, 640);
        await page.screenshot({ path: join(shots, `${engine}-${where}-1280.png`) });
        // A whole zoom chosen stays as chosen.
        await page.select('#zoom', '2');
        assert.equal(await page.$eval('#screen', (c) => c.style.width), '1280px');
        await page.select('#zoom', 'fit');
        await page.setViewport({ width: 1000, height: 900 });
      });

      test('full screen: the player alone, and back', async () => {
        const enabled = await page.evaluate(() => document.fullscreenEnabled);
        assert.equal(await page.$eval('#full-screen', (b) => b.hidden), !enabled);
        if (!enabled) return;
        await page.select('#zoom', 'fit');
        const width = () => page.$eval('#screen', (c) => parseFloat(c.style.width));
        const before = await width();
        await page.click('#full-screen');
        await page.waitForFunction(() => document.fullscreenElement?.id === 'player', { timeout: 10_000 });
        // Fitted again to the screen: no smaller than in the page.
        await page.waitForFunction((w) => parseFloat(document.querySelector('#screen').style.width) >= w, { timeout: 10_000 },
                                   before);
        await page.click('#full-screen');
        await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 10_000 });
      });

      test('the GIF and the films this engine offers: every frame, the movie\'s length', async (t) => {
        const element = await card(0);
        assert.equal(await element.$eval('.name', (e) => e.textContent), 'bouncing.anim');
        const movie = core.open(readFileSync(paths.bouncing), 'bouncing.anim');
        const lengthUs = movie.startIn(movie.frames + 1, movie.tickRate, 1e6);
        movie.close();
        // Once the worker has said which films this engine makes.
        const kinds = await page.waitForFunction((e) => {
          const shown = [...e.querySelectorAll('.save')].filter((b) => !b.hidden).map((b) => b.dataset.kind);
          return shown.includes('webm') && shown.includes('mp4') || e.querySelector('.lacking').textContent ? shown : null;
        }, { timeout: 30_000 }, element).then((h) => h.jsonValue());
        for (const kind of ['gif', 'webm', 'mp4'].filter((k) => kinds.includes(k))) {
          const row = await saveFrom(element, kind);
          assert.equal(row.state, 'saved', `${kind}: ${row.text}`);
          const path = await downloaded(downloads, `bouncing.${kind}`);
          const { frames, duration } = probed(path);
          assert.equal(frames, 24, kind);
          // A GIF's delays are hundredths: its length within one of them.
          assert.ok(Math.abs(duration * 1e6 - lengthUs) <= (kind === 'gif' ? 10_000 : 1000),
                    `${kind}: ${duration} s, not ${lengthUs / 1e6} s`);
          rmSync(path);
          t.diagnostic(`${kind} saved and read back`);
        }
      });

      // How a file may change on the disk after it was chosen: to another
      // movie of another size, or in a few bytes and not in size (which an
      // engine may read as it is now, with no error).
      const changes = [
        ['another size', () => example('bouncing.anim')],
        ['the same size', () => Buffer.from(example('halfbrite.anim')).fill(7, 200, 300)],
      ];
      for (const [how, changed] of changes) {
        test(`a file changed on the disk (${how}) since it was opened is reported so, not as too large or corrupt`, async () => {
          const name = `changing ${how}.anim`;
          const path = join(movieDir, name);
          writeFileSync(path, example('halfbrite.anim'));
          await choose(path);
          const element = await page.waitForFunction((n) => [...document.querySelectorAll('.movie')]
            .find((c) => c.querySelector('.name').textContent === n && c.querySelector('.save')), { timeout: 30_000 }, name)
            .then((h) => h.asElement());
          writeFileSync(path, changed());
          const later = new Date(Date.now() + 5000);
          utimesSync(path, later, later);
          const row = await saveFrom(element, 'zip');
          assert.equal(row.state, 'stopped', row.text);
          assert.match(row.text, /this file changed since it was opened; open it again\.$/);
          await element.$eval('.remove', (b) => b.click());
        });
      }

      test('a ZIP of 600 MB saves whole as a download (from a file of the private file system, or from Blobs where there is none)', async (t) => {
        if (engine === 'chromium' && where === 'file') {
          t.skip('Chromium takes no Blob download this large: the page hands it over in parts (saves.test.mjs)');
          return;
        }
        await choose(paths.large);
        const element = await page.waitForFunction(() => [...document.querySelectorAll('.movie')]
          .find((c) => c.querySelector('.name').textContent === 'large.anim' && c.querySelector('.save')), { timeout: 30_000 })
          .then((h) => h.asElement());
        const row = await saveFrom(element, 'zip');
        assert.equal(row.state, 'saved', row.text);
        const zip = await downloaded(downloads, 'large.zip', 300_000);
        try {
          assert.equal(statSync(zip).size, 614_540_126);
          const check = spawnSync('unzip', ['-tq', zip], { encoding: 'utf8' });
          assert.equal(check.status, 0, check.stdout + check.stderr);
          const listing = spawnSync('unzip', ['-l', zip], { encoding: 'utf8', maxBuffer: 16 << 20 });
          assert.match(listing.stdout, /large\.0800\.bmp/);
        } finally {
          rmSync(zip);
        }
        await element.$eval('.remove', (b) => b.click());
      });

      test('a cut movie, recovered with one click: the salvage program\'s lines, and its ZIP the salvage program\'s files', async () => {
        await choose(paths.half);
        const element = await page.waitForFunction(() => [...document.querySelectorAll('.movie')]
          .find((c) => c.querySelector('.name').textContent === 'half.anim' && !c.querySelector('.recover').hidden),
        { timeout: 30_000 }).then((h) => h.asElement());
        await element.$eval('.recover', (b) => b.click());
        await page.waitForFunction((e) => e.querySelector('.save[data-kind="zip"]') && !e.querySelector('.actions').hidden,
                                   { timeout: 30_000 }, element);
        const folder = mkdtempSync(join(dir, 'salvage-'));
        const run = runSalvage(paths.half, folder, 'half');
        const summary = await element.$eval('.summary', (e) => e.textContent);
        assert.equal(summary, run.output.replace(/^\n+/, '').slice(0, run.output.indexOf('\nAbout to create') - 1));
        assert.match(summary, /\nRecovered: the first picture; 2 of 3 deltas \(lost: 3, which the end of the file cut\)\.\n/);
        const row = await saveFrom(element, 'zip');
        assert.equal(row.state, 'saved', row.text);
        sameFiles(unzipped(await downloaded(downloads, 'half.zip'), 'half'), { ...run, names: readdirSync(folder).sort() },
                  'the salvaged ZIP');
        await element.$eval('.remove', (b) => b.click());
      });

      test('every request the page sent the worker had exactly one reply', async () => {
        // Nothing is under way now but the question of a removed card's
        // film kinds (a film of one frame made for each), whose answer may
        // be on its way: all that was asked has been answered, or is, soon.
        await page.waitForFunction(() => [...window.replies.values()].every(([, count]) => count > 0), { timeout: 30_000 })
          .catch(() => {});
        const replies = await page.evaluate(() => [...window.replies.entries()]);
        assert.ok(replies.length > 100, `${replies.length} requests`);
        const kinds = new Set(replies.map(([, [type]]) => type));
        for (const type of ['open', 'show', 'save', 'film-kinds']) assert.ok(kinds.has(type), `no ${type} request`);
        assert.deepEqual(replies.filter(([, [, count]]) => count !== 1), []);
      });

      if (where === 'served') {
        test('50 saves in a row into a picked file: each whole, none taking ten times the median', async () => {
          // The file the user would pick: one of the origin's private file
          // system, written over by each save.
          await page.evaluate(async () => {
            const root = await navigator.storage.getDirectory();
            window.showSaveFilePicker = async ({ suggestedName }) => root.getFileHandle(suggestedName, { create: true });
          });
          const element = await card(0);
          assert.equal(await element.$eval('.name', (e) => e.textContent), 'bouncing.anim');
          const times = [];
          for (let round = 0; round < 50; round++) {
            times.push(await element.evaluate(timedZipSave));
          }
          const median = [...times].sort((a, b) => a - b)[25];
          assert.ok(Math.max(...times) <= 10 * median, `saves of ${times.map((t) => t.toFixed(0)).join(' ')} ms`);
          const zip = await page.evaluate(async () => {
            const file = await (await (await navigator.storage.getDirectory()).getFileHandle('bouncing.zip')).getFile();
            const bytes = new Uint8Array(await file.arrayBuffer());
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return btoa(text);
          });
          const path = join(dir, 'picked.zip');
          writeFileSync(path, Buffer.from(zip, 'base64'));
          sameFiles(unzipped(path, 'picked'), programRun(paths.bouncing, 'bouncing'), 'the picked bouncing.zip');
          await page.evaluate(() => { delete window.showSaveFilePicker; });
        });

        test('after one visit the page opens and converts with its server gone, and takes a new version when one is served', async () => {
          const copy = join(dir, 'site');
          cpSync(siteDir, copy, { recursive: true });
          let own = await serveSite(copy, 0);
          const { port } = own.address();
          const tab = await browser.newPage();
          try {
            await tab.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
            await tab.evaluate(() => navigator.serviceWorker.ready.then(() => true));
            await tab.reload({ waitUntil: 'load' });
            await tab.waitForFunction(() => navigator.serviceWorker.controller !== null);
            own.close();
            own.closeAllConnections();
            await tab.reload({ waitUntil: 'load' });
            await tab.waitForSelector('body[data-ready="true"]');
            await (await tab.$('#files')).uploadFile(paths.bouncing);
            await tab.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1', { timeout: 30_000 });
            assert.match(await tab.$eval('.movie .summary', (e) => e.textContent), /24 frames/);

            // A new build: other files, so another version.
            const index = join(copy, 'index.html');
            writeFileSync(index, readFileSync(index, 'utf8').replace('<title>', '<title>New: '));
            const sw = join(copy, 'sw.js');
            writeFileSync(sw, readFileSync(sw, 'utf8').replace(/const VERSION = '[^']*';/, "const VERSION = 'next';"));
            own = await serveSite(copy, port);
            await tab.evaluate(() => new Promise((resolve, reject) => {
              navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
              navigator.serviceWorker.getRegistration().then((r) => r.update()).catch(reject);
            }));
            await tab.reload({ waitUntil: 'load' });
            assert.match(await tab.title(), /^New: /);
          } finally {
            await tab.close();
            own.close();
            own.closeAllConnections();
          }
        });

        test('no request for /favicon.ico: the icon is in the page', async () => {
          assert.equal(asked.filter((url) => url.startsWith('/favicon')).length, 0, asked.join(' '));
          assert.match(await page.$eval('link[rel="icon"]', (l) => l.href), /^data:image\/svg\+xml,/);
        });
      } else {
        test('the single file asks nothing of the network and the content policy refuses nothing', async () => {
          assert.deepEqual(await page.evaluate(() => window.refused), []);
          assert.deepEqual(requested.filter((url) => !/^(file|blob|data):/.test(url)), []);
          const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
          assert.match(policy, /script-src 'sha256-[^']+' 'wasm-unsafe-eval';/);
          assert.doesNotMatch(policy, /unsafe-inline|'self'.*script|\*/);
        });
      }
    });
  }
}
