// The page keeps its word about saves, in both engines, on the served
// folder and on the single file from file://: a download is said to be
// handed to the browser's downloads, never saved, and arrives whole; what a
// save staged in the origin's private file system is counted after each
// way a save can go (saved, failed, cancelled, its card removed from the
// card's button or the player's, Save all and Clear the list, a reload) and
// is gone once nothing holds it; a save worker that goes silent ends its
// save with the reason and the next save works; Save all's folders and
// entries stay in the folder the archive is unpacked into. In Chromium from
// file://, a ZIP larger than the Blob downloads that engine finishes is
// handed over as several archives, each whole.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, statfsSync, utimesSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { serveSite } from '../serve.mjs';
import {
  downloaded, engines, launchBrowser, nodeCore, plainMovie, repo, runProgram, siteDir, withSequence,
} from './support.mjs';

const version = JSON.parse(readFileSync(join(repo, 'web/package.json'), 'utf8')).version;
const work = mkdtempSync(join(tmpdir(), 'animj-saves-'));
const movieDir = join(work, 'movies');
const example = (name) => readFileSync(join(repo, 'examples', name));
const core = await nodeCore();

const paths = {
  bouncing: join(movieDir, 'bouncing.anim'),
  halfbrite: join(movieDir, 'halfbrite.anim'),
  // 800 frames: a save runs long enough to be caught under way.
  long: join(movieDir, 'long walk.anim'),
};

// Names whose base name must become a folder that stays where the archive
// is unpacked and that Windows can make, and the page's hostile names.
const folderNames = ['...anim', '..anim', ' .anim', 'trailing dot..anim', 'prn .anim', 'con.anim', 'evil\u202Egpj.anim'];

before(() => {
  mkdirSync(join(movieDir, 'names'), { recursive: true });
  writeFileSync(paths.bouncing, example('bouncing.anim'));
  writeFileSync(paths.halfbrite, example('halfbrite.anim'));
  writeFileSync(paths.long, withSequence(example('bouncing.anim'), Array.from({ length: 798 }, (_, i) => [i % 13, 1])));
  for (const name of folderNames) writeFileSync(join(movieDir, 'names', name), example('halfbrite.anim'));
});

after(() => rmSync(work, { recursive: true, force: true }));

const programs = new Map();
// The program's run of a movie (once): { dir, file(name), names }.
function programRun(path, base) {
  const key = `${path}\n${base}`;
  if (!programs.has(key)) {
    const dir = mkdtempSync(join(work, 'program-'));
    const run = runProgram(path, dir, base);
    assert.equal(run.status, 0, run.output);
    programs.set(key, { ...run, dir, names: readdirSync(dir).sort() });
  }
  return programs.get(key);
}

// Run in the page before its own script: every worker it starts is kept in
// window.workers (a save worker marked with the `job` of the last ZIP it
// had a share of, and `held` once it holds the lock of its life), and a
// worker `muted` has its messages dropped before the page hears them, as
// if it had gone silent; window.unanswered() counts the requests that
// workers still running have not answered. The file pickers are taken
// away: these saves are downloads.
function watchWorkers() {
  window.workers = [];
  window.unanswered = () => window.workers.reduce((sum, w) => sum + (w.ended ? 0 : w.pending.size), 0);
  window.Worker = class extends window.Worker {
    constructor(...args) {
      super(...args);
      this.job = 0;
      this.held = false;
      this.muted = false;
      this.ended = false;
      this.pending = new Set();
      window.workers.push(this);
      this.addEventListener('message', ({ data }) => {
        if (data?.req !== undefined) this.pending.delete(data.req);
        if (data?.type === 'held') this.held = true;
      });
    }

    postMessage(message, transfer) {
      if (message?.type === 'zip-part') this.job = message.job;
      if (message?.req !== undefined) this.pending.add(message.req);
      return super.postMessage(message, transfer);
    }

    terminate() {
      this.ended = true;
      super.terminate();
    }

    set onmessage(handler) {
      super.onmessage = (event) => {
        if (!this.muted) handler(event);
      };
    }

    get onmessage() {
      return super.onmessage;
    }
  };
  delete window.showSaveFilePicker;
  delete Window.prototype.showSaveFilePicker;
}

for (const engine of engines) {
  for (const where of ['served', 'file']) {
    describe(`${engine}, ${where === 'served' ? 'the served folder' : 'the single file from file://'}`, () => {
      const dir = mkdtempSync(join(work, `${engine}-${where}-`));
      const downloads = join(dir, 'downloads');
      let server = null;
      let browser;
      let page;
      let url;
      // Whether the page has a private file system to stage in (Chromium
      // from file:// has none).
      let staging = false;

      const ready = async () => {
        await page.waitForSelector('body[data-ready="true"]');
        staging = await page.evaluate(() => navigator.storage.getDirectory().then(() => true, () => false));
      };

      before(async () => {
        mkdirSync(downloads);
        url = pathToFileURL(join(siteDir, `animj-frames-${version}.html`)).href;
        if (where === 'served') {
          server = await serveSite(siteDir, 0);
          url = `http://127.0.0.1:${server.address().port}/`;
        }
        browser = await launchBrowser(engine, join(dir, 'profile'), downloads);
        page = await browser.newPage();
        await page.setViewport({ width: 1000, height: 900 });
        page.on('pageerror', (error) => console.error(`${engine} page error:`, error));
        await page.evaluateOnNewDocument(watchWorkers);
        await page.goto(url, { waitUntil: 'load' });
        await ready();
      });

      after(async () => {
        await browser?.close();
        server?.close();
      });

      const choose = async (...files) => (await page.$('#files')).uploadFile(...files);
      // The card of the movie file `name` once it has loaded.
      const card = (name) => page.waitForFunction((n) => [...document.querySelectorAll('.movie')]
        .find((c) => c.querySelector('.name').textContent === n && !c.querySelector('.actions').hidden),
      { timeout: 30_000 }, name).then((handle) => handle.asElement());
      // The first row of `rows` (a list of saves) once it has ended:
      // { state, text }.
      const ended = (rows, before = 0) => page.waitForFunction((list, n) => {
        const all = list.querySelectorAll('.save-row');
        return all.length > n && ['saved', 'stopped'].includes(all[0].dataset.state) ? all[0] : null;
      }, { timeout: 120_000 }, rows, before).then((row) => row.evaluate((r) => ({ state: r.dataset.state, text: r.textContent })));
      // Clicks `button` (a save button) and waits for its row in `rows`.
      async function saveWith(button, rows) {
        const before = await rows.$$eval('.save-row', (all) => all.length);
        await button.evaluate((b) => b.click());
        return ended(rows, before);
      }
      const cardSave = async (element, kind) => saveWith(await element.$(`.save[data-kind="${kind}"]`), await element.$('.saves'));
      // The player's own save button of `kind`, for the movie it shows.
      async function playerSave(element, kind) {
        await element.$eval('.show', (b) => b.click());
        const name = await element.$eval('.name', (e) => e.textContent);
        await page.waitForFunction((n) => document.querySelector('#playing-name').textContent === n, {}, name);
        return saveWith(await page.$(`#player-saves .save[data-kind="${kind}"]`), await page.$('#player-save-rows'));
      }
      // How many files the private file system's staging folder holds, once
      // it holds `want` (null: the page has none).
      async function stagedFiles(want) {
        if (!staging) return null;
        const count = async () => {
          const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('saves', { create: true });
          let files = 0;
          for await (const name of folder.keys()) files += name.length > 0 ? 1 : 0;
          return files;
        };
        await page.waitForFunction(`(${count})().then((n) => ${JSON.stringify(want)} === 'some' ? n > 0 : n === ${JSON.stringify(want)})`,
                                   { timeout: 30_000, polling: 100 }).catch(() => {});
        // The count as it is, for the assertion's message.
        return page.evaluate(count);
      }
      const expectStaged = async (want, what) => {
        const got = await stagedFiles(want);
        if (got === null) return;
        if (want === 'some') assert.ok(got > 0, `${what}: nothing staged for the download offered again`);
        else assert.equal(got, want, `${what}: ${got} files staged`);
      };
      // Every request the page sent its workers answered: no save under way.
      const settled = () => page.waitForFunction(() => window.unanswered() === 0, { timeout: 60_000 });
      const remove = (element) => element.$eval('.remove', (b) => b.click());
      const clearList = () => page.$eval('#clear', (b) => b.click());
      const emptyDownloads = () => {
        for (const name of readdirSync(downloads)) rmSync(join(downloads, name), { force: true });
      };
      const unzipped = (zip, name) => {
        const out = join(dir, `unzipped-${name}`);
        rmSync(out, { recursive: true, force: true });
        const unzip = spawnSync('unzip', ['-q', zip, '-d', out], { encoding: 'utf8' });
        assert.equal(unzip.status, 0, unzip.stderr);
        return out;
      };
      const sameFiles = (folder, run, what) => {
        const names = readdirSync(folder).sort();
        assert.deepEqual(names, run.names, what);
        for (const name of names) assert.ok(readFileSync(join(folder, name)).equals(run.file(name)), `${what}: ${name}`);
      };
      const handed = (row, name) => {
        assert.equal(row.state, 'saved', row.text);
        assert.match(row.text, new RegExp(`^Handed ${name.replace(/\./g, '\\.')} \\([\\d,]+ bytes\\) to the browser's downloads; `));
        assert.doesNotMatch(row.text, /\bSaved\b/);
      };

      test('a download is said to be handed to the browser, arrives whole, and what it staged goes with its card', async () => {
        emptyDownloads();
        await choose(paths.bouncing);
        const element = await card('bouncing.anim');
        for (const kind of ['zip', 'gif']) {
          const row = await cardSave(element, kind);
          handed(row, `bouncing.${kind}`);
          await downloaded(downloads, `bouncing.${kind}`);
        }
        sameFiles(unzipped(join(downloads, 'bouncing.zip'), 'bouncing'), programRun(paths.bouncing, 'bouncing'), 'bouncing.zip');
        await expectStaged('some', 'two downloads offered again');
        await remove(element);
        await expectStaged(0, 'the card removed');
      });

      test('saves from the player\'s buttons and Save all: nothing staged is left once the card is removed and the list cleared', async (t) => {
        emptyDownloads();
        await choose(paths.bouncing, paths.halfbrite);
        const element = await card('bouncing.anim');
        await card('halfbrite.anim');
        if (!await page.$('#player-saves .save[data-kind="zip"]')) {
          t.skip('the player has no save buttons of its own');
          await clearList();
          return;
        }
        for (const kind of ['zip', 'zip', 'gif']) assert.equal((await playerSave(element, kind)).state, 'saved');
        handed(await saveWith(await page.$('#save-all'), await page.$('#all-saves')), 'movies.zip');
        const out = unzipped(await downloaded(downloads, 'movies.zip'), 'all');
        assert.deepEqual(readdirSync(out).sort(), ['bouncing', 'halfbrite']);
        await expectStaged('some', 'the downloads offered again');
        await remove(element);
        await clearList();
        await expectStaged(0, 'the card removed and the list cleared');
      });

      test('a save that fails leaves nothing staged: the file changed on the disk, by the save workers and by the page\'s worker', async () => {
        const path = join(dir, 'changed.anim');
        writeFileSync(path, example('bouncing.anim'));
        await choose(path);
        const element = await card('changed.anim');
        // Changed in a few bytes and not in size, which an engine may read
        // as it is now with no error: the digest tells.
        writeFileSync(path, Buffer.from(example('bouncing.anim')).fill(7, 200, 300));
        const later = new Date(Date.now() + 5000);
        utimesSync(path, later, later);
        for (const kind of ['zip', 'gif']) {
          const row = await cardSave(element, kind);
          assert.equal(row.state, 'stopped', row.text);
          assert.match(row.text, /this file changed since it was opened; open it again\.$/);
          await expectStaged(0, `the ${kind} that failed`);
        }
        await remove(element);
      });

      test('a save cancelled while it runs, or whose card is removed while it runs from either button, leaves nothing staged and no download', async () => {
        emptyDownloads();
        for (const [how, kind] of [['cancel', 'zip'], ['cancel', 'gif'], ['remove the card', 'zip'], ['remove the card', 'gif'],
                                   ['remove the card under the player', 'zip'], ['remove the card under the player', 'gif']]) {
          await choose(paths.long);
          const element = await card('long walk.anim');
          let rows = await element.$('.saves');
          let button = await element.$(`.save[data-kind="${kind}"]`);
          if (how === 'remove the card under the player') {
            await element.$eval('.show', (b) => b.click());
            await page.waitForFunction(() => document.querySelector('#playing-name').textContent === 'long walk.anim');
            rows = await page.$('#player-save-rows');
            button = await page.$(`#player-saves .save[data-kind="${kind}"]`);
            if (!button) continue;
          }
          await button.evaluate((b) => b.click());
          // At its first frame made: Cancel, or Remove.
          await page.waitForFunction((list, card, cancel) => {
            const row = list.querySelector('.save-row');
            if (row?.dataset.state !== 'saving' || !row.querySelector('progress').value) return false;
            if (cancel) row.querySelector('.cancel').click();
            else card.querySelector('.remove').click();
            return true;
          }, { timeout: 30_000, polling: 'mutation' }, rows, element, how === 'cancel');
          if (how === 'cancel') {
            const row = await ended(rows);
            assert.equal(row.state, 'stopped', `${how}, ${kind}: ${row.text}`);
            assert.match(row.text, /Cancelled/);
            await remove(element);
          }
          await settled();
          await expectStaged(0, `${how}, ${kind}`);
          assert.deepEqual(readdirSync(downloads), [], `${how}, ${kind}: a download arrived`);
        }
      });

      test('after a reload, nothing an earlier page staged is left', async () => {
        await choose(paths.bouncing);
        handed(await cardSave(await card('bouncing.anim'), 'zip'), 'bouncing.zip');
        await expectStaged('some', 'the download offered again');
        await page.reload({ waitUntil: 'load' });
        await ready();
        await expectStaged(0, 'the page reloaded');
      });

      // Ways a save worker goes silent while its share is under way, done
      // to one of them from the page: ended with no error event (as when it
      // closes itself: its lock is let go), or alive but heard no more (the
      // bound of silence ends it).
      const silences = [
        ['ends with no error event', 'end', /The converter stopped: it closed without a word\./],
        ['sends nothing more', 'mute', /The converter stopped: it sent nothing for 20 seconds\./],
      ];
      for (const [how, silence, reason] of silences) {
        test(`a save worker that ${how} ends its save with the reason; it is replaced, the next save works, nothing is left`, async () => {
          emptyDownloads();
          await choose(paths.long, paths.bouncing);
          const element = await card('long walk.anim');
          const rows = await element.$('.saves');
          await element.$eval('.save[data-kind="zip"]', (b) => b.click());
          await page.waitForFunction((list, quiet) => {
            const row = list.querySelector('.save-row');
            const job = Math.max(...window.workers.map((w) => w.job));
            const shares = window.workers.filter((w) => w.job === job && job > 0 && w.held);
            if (row?.dataset.state !== 'saving' || !row.querySelector('progress').value || shares.length < 2) return false;
            if (quiet === 'end') shares[1].terminate();
            else shares[1].muted = true;
            return true;
          }, { timeout: 30_000, polling: 'mutation' }, rows, silence);
          const row = await ended(rows);
          assert.equal(row.state, 'stopped', row.text);
          assert.match(row.text, reason);
          await settled();
          await expectStaged(0, 'the save that stopped');
          const next = await cardSave(await card('bouncing.anim'), 'zip');
          handed(next, 'bouncing.zip');
          sameFiles(unzipped(await downloaded(downloads, 'bouncing.zip'), 'next'), programRun(paths.bouncing, 'bouncing'),
                    'the next save');
          await clearList();
          await expectStaged(0, 'the list cleared');
        });
      }

      test('Save all: every movie\'s folder is its base name from the module, every entry stays in the archive\'s folder', async () => {
        emptyDownloads();
        await clearList();
        await choose(...folderNames.map((name) => join(movieDir, 'names', name)));
        for (const name of folderNames) await card(name);
        const row = await saveWith(await page.$('#save-all'), await page.$('#all-saves'));
        handed(row, 'movies.zip');
        const zip = await downloaded(downloads, 'movies.zip');
        const listed = spawnSync('unzip', ['-Z1', zip], { encoding: 'utf8' });
        assert.equal(listed.status, 0, listed.stderr);
        for (const entry of listed.stdout.split('\n').filter(Boolean)) {
          for (const part of entry.split('/')) {
            assert.ok(!['', '.', '..'].includes(part) && !/[ .]$/.test(part), `the entry ${JSON.stringify(entry)}`);
          }
        }
        const out = unzipped(zip, 'names');
        const folders = new Set();
        for (const name of folderNames) {
          const base = core.baseName(name);
          let folder = base;
          for (let n = 2; folders.has(folder.toLowerCase()); n++) folder = `${base} (${n})`;
          folders.add(folder.toLowerCase());
          sameFiles(join(out, folder), programRun(join(movieDir, 'names', name), base), `${name} in ${folder}/`);
        }
        await clearList();
        await expectStaged(0, 'the list cleared');
      });

      if (engine === 'chromium' && where === 'file') {
        // 802 frames of 640 x 400 from the bench movie writer (the
        // support's plain movie where it is not built): a ZIP of
        // 616 078 082 bytes, more than Chromium takes as one Blob download.
        const benchWriter = join(repo, 'build/bench/bench/make_bench_movie');
        // The same movie saved by the save workers, and by the page's worker
        // (its file padded past what the save workers take).
        for (const [by, padded] of [['the save workers', false], ['the page\'s worker', true]]) {
          test(`a ZIP of 616 MB made by ${by} is handed over as archives Chromium takes, each whole, together the program's files; never said saved`, async (t) => {
            const free = statfsSync(work);
            if (free.bavail * free.bsize < 3.5e9) {
              t.skip('less than 3.5 GB free: the archives, the program\'s files and the files unpacked need that');
              return;
            }
            emptyDownloads();
            await clearList();
            const folder = mkdtempSync(join(work, 'big-'));
            const path = join(folder, 'big600.anim');
            if (existsSync(benchWriter)) {
              assert.equal(spawnSync(benchWriter, ['coherent', '802', path]).status, 0);
            } else {
              const wide = plainMovie({ w: 640, h: 400, pageWidth: 640, pageHeight: 400, xAspect: 1, yAspect: 1, camg: null });
              writeFileSync(path, withSequence(wide, Array.from({ length: 800 }, () => [0, 1])));
            }
            const run = programRun(path, 'big600');
            // Sparse: the zeros after the movie are not written.
            if (padded) assert.equal(spawnSync('truncate', ['-s', '65M', path]).status, 0);
            await choose(path);
            const element = await card('big600.anim');
            const row = await cardSave(element, 'zip');
            assert.equal(row.state, 'saved', row.text);
            assert.doesNotMatch(row.text, /\bSaved\b/);
            assert.match(row.text, new RegExp('^big600\\.zip is larger than this browser takes as one download from a page ' +
                                              'opened from a disk, so it was handed to the browser\'s downloads as 3 ZIPs of at ' +
                                              'most 256 MiB \\([\\d,]+ bytes in all\\): big600\\.part1\\.zip, ' +
                                              'big600\\.part2\\.zip and big600\\.part3\\.zip\\.'));
            const out = join(dir, 'unzipped-big600');
            try {
              for (const part of ['big600.part1.zip', 'big600.part2.zip', 'big600.part3.zip']) {
                const zip = await downloaded(downloads, part, 300_000);
                assert.ok(statSync(zip).size <= 256 * 1024 * 1024, `${part}: ${statSync(zip).size} bytes`);
                const unzip = spawnSync('unzip', ['-q', zip, '-d', out], { encoding: 'utf8' });
                assert.equal(unzip.status, 0, `${part}: ${unzip.stderr}`);
                rmSync(zip);
              }
              sameFiles(out, run, 'the archives unpacked into one folder');
            } finally {
              rmSync(out, { recursive: true, force: true });
              rmSync(run.dir, { recursive: true, force: true });
              programs.delete(`${path}\nbig600`);
              rmSync(folder, { recursive: true, force: true });
            }
            await remove(element);
          });
        }
      }
    });
  }
}
