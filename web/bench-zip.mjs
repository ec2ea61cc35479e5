// Frames per second of the page's ZIP export in headless Chromium, from the
// click to the saved file (the worker's frames, the archive's pieces and
// the page's file of them):
//   node bench-zip.mjs MOVIE ROUNDS [download|picked]
// prints one line: the median ms and fps. `download` (the default, the save
// of a browser without the file picker) gathers the pieces as Blobs, and
// the time ends when the file is offered; `picked` streams them into a file
// of the origin's private file system, as into a file the user picks.
// The time is taken here, around the click, from the save row's state: the
// page itself keeps no timing.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { serveSite } from './serve.mjs';
import { launchChromium, siteDir } from './test/support.mjs';

const [movie, rounds = '5', way = 'download'] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'animj-bench-'));
const server = await serveSite(siteDir, 0);
const browser = await launchChromium(profile);
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(async (picked) => {
    if (!picked) {
      delete Window.prototype.showSaveFilePicker;
      delete window.showSaveFilePicker;
      // The download itself is left out of the timing.
      HTMLAnchorElement.prototype.click = function () {};
      return;
    }
    const root = await navigator.storage.getDirectory();
    window.showSaveFilePicker = async ({ suggestedName }) => root.getFileHandle(suggestedName, { create: true });
  }, way === 'picked');
  await (await page.$('#files')).uploadFile(movie);
  await page.waitForSelector('.movie .save[data-kind="zip"]');
  const frames = Number(await page.$eval('.movie .summary', (e) => /(\d+) frames/.exec(e.textContent)[1]));
  const times = [];
  for (let round = 0; round < Number(rounds); round++) {
    times.push(await page.$eval('.movie', (card) => new Promise((resolve) => {
      const rows = card.querySelector('.saves');
      const before = rows.childElementCount;
      const start = performance.now();
      new MutationObserver((changes, observer) => {
        if (rows.childElementCount > before && rows.firstElementChild.dataset.state === 'saved') {
          observer.disconnect();
          resolve(performance.now() - start);
        }
      }).observe(rows, { subtree: true, attributes: true, childList: true });
      card.querySelector('.save[data-kind="zip"]').click();
    })));
  }
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[sorted.length >> 1];
  console.log(`${median.toFixed(1)} ms ${(frames / (median / 1000)).toFixed(0)} fps ` +
              `(${frames} frames; rounds ${times.map((t) => t.toFixed(0)).join(' ')} ms)`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
