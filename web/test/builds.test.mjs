// One build at a time, in both engines on the served folder: a page loaded
// before the site is built again keeps its own worker, any worker it starts
// after that (its save workers) refuses, being of the new build, and says
// so, and the page offers to reload once the new service worker is in
// charge; a reload is the new build, online and offline, and its workers
// work; a page with nothing in its list reloads itself. A new build is the
// same site with another build id (build.mjs writes it into the page, its
// worker and its service worker).
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { serveSite } from '../serve.mjs';
import { downloaded, engines, launchBrowser, repo, siteDir } from './support.mjs';

const work = mkdtempSync(join(tmpdir(), 'animj-builds-'));
const moviePath = join(work, 'bouncing.anim');

after(() => rmSync(work, { recursive: true, force: true }));

// The build id of the site in `dir`, from its service worker.
const buildOf = (dir) => /const VERSION = '([0-9a-f]+)';/.exec(readFileSync(join(dir, 'sw.js'), 'utf8'))[1];

// The site in `dir` made build `to`: its id replaced in every text file.
function rebuildAs(dir, to) {
  const from = buildOf(dir);
  for (const name of readdirSync(dir).filter((n) => !n.endsWith('.wasm'))) {
    const path = join(dir, name);
    const text = readFileSync(path, 'latin1');
    if (text.includes(from)) writeFileSync(path, text.replaceAll(from, to), 'latin1');
  }
}

for (const engine of engines) {
  describe(`${engine}, the served folder built again`, () => {
    const dir = mkdtempSync(join(work, `${engine}-`));
    const site = join(dir, 'site');
    const downloads = join(dir, 'downloads');
    let server;
    let port;
    let browser;
    let tab;
    const serve = async () => {
      server = await serveSite(site, port ?? 0);
      port = server.address().port;
    };
    const stop = () => {
      server.close();
      server.closeAllConnections();
    };

    before(async () => {
      mkdirSync(downloads);
      cpSync(siteDir, site, { recursive: true });
      writeFileSync(moviePath, readFileSync(join(repo, 'examples/bouncing.anim')));
      await serve();
      browser = await launchBrowser(engine, join(dir, 'profile'), downloads);
      tab = await browser.newPage();
      await tab.setViewport({ width: 1000, height: 900 });
      tab.on('pageerror', (error) => console.error(`${engine} page error:`, error));
      // Saves go to the downloads.
      await tab.evaluateOnNewDocument(() => {
        delete window.showSaveFilePicker;
        delete Window.prototype.showSaveFilePicker;
      });
    });

    after(async () => {
      await browser?.close();
      stop();
    });

    const build = () => tab.$eval('body', (b) => b.dataset.build);
    // The build of the service worker in charge, as it says.
    const controllerBuild = () => tab.evaluate(() => new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = ({ data }) => resolve(data.build);
      navigator.serviceWorker.controller.postMessage({ type: 'build' }, [channel.port2]);
    }));
    const load = async () => {
      await tab.waitForSelector('body[data-ready="true"]');
      await (await tab.$('#files')).uploadFile(moviePath);
      await tab.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1', { timeout: 30_000 });
    };
    // The ZIP saved from the card: its row's state and text.
    const saveZip = async () => {
      await tab.$eval('.movie .save[data-kind="zip"]', (b) => b.click());
      const row = await tab.waitForFunction(() => {
        const found = document.querySelector('.movie .save-row');
        return found && ['saved', 'stopped'].includes(found.dataset.state) ? found : null;
      }, { timeout: 60_000 });
      return row.evaluate((r) => ({ state: r.dataset.state, text: r.textContent }));
    };
    // The new service worker installed and put in charge.
    const update = () => tab.evaluate(() => new Promise((resolve, reject) => {
      navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
      navigator.serviceWorker.getRegistration().then((r) => r.update()).catch(reject);
    }));

    const first = buildOf(siteDir);
    const second = [...first].reverse().join('') === first ? 'b'.repeat(first.length) : [...first].reverse().join('');
    const third = 'c'.repeat(first.length);
    const fourth = 'd'.repeat(first.length);

    test('a page of build A, with the site built again as B, starts no worker of B: its save says why and it offers to reload', async () => {
      await tab.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
      await tab.waitForFunction(() => navigator.serviceWorker.controller !== null);
      assert.equal(await build(), first);
      assert.equal(await controllerBuild(), first);
      await load();

      rebuildAs(site, second);
      // The page's own worker, of its build, still answers.
      await tab.click('#forward');
      await tab.waitForFunction(() => document.querySelector('#screen').dataset.frame === '2', { timeout: 30_000 });
      // Its save workers start now, from the site's worker.js: of B.
      const row = await saveZip();
      assert.equal(row.state, 'stopped', row.text);
      assert.match(row.text, new RegExp(`build ${first}\\).*build ${second}\\) are of two builds.*Reload the page`));
      assert.equal(await tab.$eval('#new-build', (e) => e.hidden), false);
      assert.deepEqual(readdirSync(downloads), []);

      // B's service worker in charge: the page, which has a movie in its
      // list, offers to reload and stays.
      await tab.$eval('#new-build', (e) => { e.hidden = true; });
      await update();
      await tab.waitForFunction(() => !document.querySelector('#new-build').hidden);
      assert.match(await tab.$eval('#new-build-text', (e) => e.textContent), new RegExp(`built again \\(build ${second}; this page is of build ${first}\\)`));
      assert.equal(await build(), first);
      assert.equal(await controllerBuild(), second);
    });

    test('reloaded, the page is build B, and so are its workers, online and with its server gone', async () => {
      await Promise.all([tab.waitForNavigation({ waitUntil: 'load' }), tab.click('#reload')]);
      assert.equal(await build(), second);
      assert.equal(await controllerBuild(), second);
      await load();
      const row = await saveZip();
      assert.equal(row.state, 'saved', row.text);
      await downloaded(downloads, 'bouncing.zip');
      assert.equal(await tab.$eval('#new-build', (e) => e.hidden), true);

      stop();
      await tab.reload({ waitUntil: 'load' });
      assert.equal(await build(), second);
      await load();
      await serve();
    });

    test('a page with nothing in its list reloads itself when a new build takes charge', async () => {
      await tab.reload({ waitUntil: 'load' });
      await tab.waitForSelector('body[data-ready="true"]');
      assert.equal(await tab.$$eval('.movie', (cards) => cards.length), 0);
      rebuildAs(site, third);
      // The page goes while it waits for the new service worker.
      await Promise.all([tab.waitForNavigation({ waitUntil: 'load', timeout: 30_000 }), update().catch(() => {})]);
      await tab.waitForSelector('body[data-ready="true"]');
      assert.equal(await build(), third);
      assert.equal(await controllerBuild(), third);
    });

    test('reloaded after a new build, the page is the new build at once, and its service worker takes charge unasked', async () => {
      rebuildAs(site, fourth);
      await tab.reload({ waitUntil: 'load' });
      await tab.waitForSelector('body[data-ready="true"]');
      assert.equal(await build(), fourth);
      // The browser finds the new service worker as it loads the page.
      const inCharge = await tab.evaluate((wanted) => new Promise((resolve) => {
        const ask = () => {
          const channel = new MessageChannel();
          channel.port1.onmessage = ({ data }) => {
            if (data.build === wanted) resolve(data.build);
          };
          navigator.serviceWorker.controller.postMessage({ type: 'build' }, [channel.port2]);
        };
        navigator.serviceWorker.addEventListener('controllerchange', ask);
        ask();
      }), fourth);
      assert.equal(inCharge, fourth);
      await load();
    });
  });
}
