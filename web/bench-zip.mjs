// Frames per second of the page's ZIP export in headless Chromium, from the
// click to the finished file (the worker's frames, the archive's pieces and
// the page's file of them):
//   node bench-zip.mjs MOVIE ROUNDS     prints one line: the median ms and fps
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { serveSite } from './serve.mjs';
import { launchChromium, siteDir } from './test/support.mjs';

const [movie, rounds = '5'] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'animj-bench-'));
const server = await serveSite(siteDir, 0);
const browser = await launchChromium(profile);
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('body[data-ready="true"]');
  await (await page.$('#files')).uploadFile(movie);
  await page.waitForSelector('.movie .save[data-kind="zip"]');
  const times = [];
  let frames = 0;
  for (let round = 0; round < Number(rounds); round++) {
    await page.$eval('.movie', (card) => { delete card.dataset.saveMs; });
    await page.$eval('.save[data-kind="zip"]', (b) => b.click());
    await page.waitForSelector('.movie[data-save-ms]', { timeout: 300_000 });
    times.push(Number(await page.$eval('.movie', (card) => card.dataset.saveMs)));
    frames = Number(await page.$eval('.movie progress', (p) => p.max));
  }
  times.sort((a, b) => a - b);
  const median = times[times.length >> 1];
  console.log(`${median.toFixed(1)} ms ${(frames / (median / 1000)).toFixed(0)} fps ` +
              `(${frames} frames; rounds ${times.map((t) => t.toFixed(0)).join(' ')} ms)`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
