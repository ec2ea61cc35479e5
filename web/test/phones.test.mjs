// The page on a phone's screen (390 x 844), in both engines, served and
// from file://: the picture fills the player's width at its pixel shape
// with sharp pixels, each movie has one set of save buttons (on its card,
// which the player's "Save this movie" leads to), and Save all says why it
// waits. Screenshots go to build/web-test/.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { serveSite } from '../serve.mjs';
import { engines, launchBrowser, plainMovie, repo, siteDir } from './support.mjs';

const version = JSON.parse(readFileSync(join(repo, 'web/package.json'), 'utf8')).version;
const shots = join(repo, 'build/web-test');
const work = mkdtempSync(join(tmpdir(), 'animj-phones-'));
const example = (name) => readFileSync(join(repo, 'examples', name));

// The movies, with the shape each is shown at (the width of a pixel to its
// height): the picture's height is the width it is given times these.
const movies = {
  bouncing: { path: join(work, 'bouncing.anim'), bytes: example('bouncing.anim'), heightPerWidth: (200 * 11) / (320 * 10) },
  // Narrower than the phone: stretched by more than whole times.
  small: {
    path: join(work, 'small.anim'),
    bytes: plainMovie({ w: 100, h: 60, pageWidth: 320, pageHeight: 200, xAspect: 1, yAspect: 1, camg: null }),
    heightPerWidth: 60 / 100,
  },
};

before(() => {
  mkdirSync(shots, { recursive: true });
  for (const { path, bytes } of Object.values(movies)) writeFileSync(path, bytes);
});

after(() => rmSync(work, { recursive: true, force: true }));

for (const engine of engines) {
  for (const where of ['served', 'file']) {
    describe(`${engine} at 390 x 844, ${where === 'served' ? 'the served folder' : 'the single file from file://'}`, () => {
      const dir = mkdtempSync(join(work, `${engine}-${where}-`));
      let server = null;
      let browser;
      let page;

      before(async () => {
        let url = pathToFileURL(join(siteDir, `animj-frames-${version}.html`)).href;
        if (where === 'served') {
          server = await serveSite(siteDir, 0);
          url = `http://127.0.0.1:${server.address().port}/`;
        }
        browser = await launchBrowser(engine, join(dir, 'profile'), dir);
        page = await browser.newPage();
        await page.setViewport({ width: 390, height: 844 });
        page.on('pageerror', (error) => console.error(`${engine} page error:`, error));
        await page.goto(url, { waitUntil: 'load' });
        await page.waitForSelector('body[data-ready="true"]');
      });

      after(async () => {
        await browser?.close();
        server?.close();
      });

      const choose = async (movie) => (await page.$('#files')).uploadFile(movie.path);
      const shown = (name) => page.waitForFunction((n) => document.querySelector('#playing-name').textContent === n &&
                                                          document.querySelector('#screen').dataset.frame === '1',
                                                   { timeout: 30_000 }, name);
      // What Save all says: { disabled, title, why (the text beside it, or null when hidden) }.
      const saveAll = () => page.evaluate(() => {
        const button = document.querySelector('#save-all');
        const why = document.querySelector('#save-all-why');
        return { disabled: button.disabled, title: button.title, why: why.hidden ? null : why.textContent };
      });

      test('one movie: the picture fills the player\'s width at its shape, sharp, and Save all says why it waits', async () => {
        await choose(movies.bouncing);
        await shown('bouncing.anim');
        const fit = await page.evaluate(() => {
          const screen = document.querySelector('#screen');
          return {
            width: screen.getBoundingClientRect().width, height: screen.getBoundingClientRect().height,
            room: document.querySelector('#player').clientWidth, rendering: getComputedStyle(screen).imageRendering,
            // The page's width less its margins (and a scroll bar, where it takes room).
            page: document.documentElement.clientWidth - parseFloat(getComputedStyle(document.body).paddingLeft) -
              parseFloat(getComputedStyle(document.body).paddingRight),
            scroll: document.scrollingElement.scrollWidth, inner: innerWidth,
          };
        });
        assert.equal(fit.room, fit.page, 'the player is as wide as the page');
        assert.equal(fit.width, fit.room);
        assert.ok(Math.abs(fit.height - fit.width * movies.bouncing.heightPerWidth) <= 1, `${fit.width} x ${fit.height}`);
        assert.equal(fit.rendering, 'pixelated');
        assert.ok(fit.scroll <= fit.inner, `the page is ${fit.scroll} px wide in ${fit.inner}`);
        await page.screenshot({ path: join(shots, `${engine}-${where}-phone.png`), fullPage: true });

        const one = await saveAll();
        assert.equal(one.disabled, true);
        assert.match(one.why, /two movies or more.*saved from its card/);
        assert.equal(one.title, one.why);
      });

      test('one set of save buttons, on the card; the player\'s "Save this movie" brings them into view', async () => {
        const buttons = await page.evaluate(() => [...document.querySelectorAll('button.save')]
          .filter((b) => !b.hidden && b.getClientRects().length > 0)
          .map((b) => ({ kind: b.dataset.kind, inPlayer: Boolean(b.closest('#player')), inCard: Boolean(b.closest('.movie')) })));
        const kinds = buttons.map((b) => b.kind);
        assert.ok(kinds.includes('zip') && kinds.includes('gif'), kinds.join(' '));
        assert.equal(new Set(kinds).size, kinds.length, `a kind offered twice: ${kinds.join(' ')}`);
        assert.ok(buttons.every((b) => b.inCard && !b.inPlayer), JSON.stringify(buttons));

        await page.evaluate(() => window.scrollTo(0, 0));
        await page.click('#to-saves');
        const focused = await page.waitForFunction(() => {
          const active = document.activeElement;
          if (!active?.matches('.movie .save')) return null;
          const box = active.getBoundingClientRect();
          return box.top >= 0 && box.bottom <= innerHeight ? active.dataset.kind : null;
        }, { timeout: 10_000 }).then((h) => h.jsonValue());
        assert.equal(focused, 'zip');
      });

      test('a picture narrower than the phone is stretched to its width; with two movies Save all is ready', async () => {
        await choose(movies.small);
        await shown('small.anim');
        const fit = await page.evaluate(() => ({
          width: document.querySelector('#screen').getBoundingClientRect().width,
          height: document.querySelector('#screen').getBoundingClientRect().height,
          room: document.querySelector('#player').clientWidth,
        }));
        assert.equal(fit.width, fit.room);
        assert.ok(Math.abs(fit.height - fit.width * movies.small.heightPerWidth) <= 1, `${fit.width} x ${fit.height}`);

        const two = await saveAll();
        assert.deepEqual(two, { disabled: false, title: 'Every movie of the list in one ZIP, a folder for each', why: null });
      });
    });
  }
}
