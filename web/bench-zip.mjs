// The page's ZIP export against the program, interleaved: in each round
// the program converts the movie once (into a fresh folder) and the page,
// kept open in headless Chromium across the rounds, saves its ZIP once,
// from the click to the saved file (the workers' frames, the archive's
// parts and the page's file of them).
//   node bench-zip.mjs MOVIE ROUNDS WAY PROGRAM WORK
// WAY: `download` (the save of a browser without the file picker: a served
// page stages the archive in the origin's private file system, and the
// time ends when the file is offered) or `picked` (the archive written
// into a file of the private file system, as into a file the user picks).
// Prints each round and then the medians of each, the median of the
// rounds' ratios (the page's speed over the program's) and their range.
// The time is taken here: around the program's run, and around the click
// from the save row's state; the page itself keeps no timing.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { serveSite } from './serve.mjs';
import { launchChromium, siteDir, timedZipSave } from './test/support.mjs';

const [movie, rounds = '7', way = 'download', program, work] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'animj-bench-'));
const server = await serveSite(siteDir, 0);
const browser = await launchChromium(profile);

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

function programRound() {
  const out = join(work, 'out');
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out);
  const start = process.hrtime.bigint();
  const run = spawnSync(program, [movie, join(out, 'b')], { input: 'y\n', stdio: ['pipe', 'ignore', 'inherit'] });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (run.status !== 0) throw new Error(`${program} ended with ${run.status}`);
  return ms;
}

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
  const pageRound = () => page.$eval('.movie', timedZipSave);
  const programs = [];
  const pages = [];
  const ratios = [];
  for (let round = 0; round < Number(rounds); round++) {
    programs.push(programRound());
    pages.push(await pageRound());
    ratios.push(programs[round] / pages[round]);
    console.log(`round ${round + 1}: program ${programs[round].toFixed(1)} ms, page ${pages[round].toFixed(1)} ms, ` +
                `ratio ${ratios[round].toFixed(2)}`);
  }
  const fps = (ms) => (frames / (ms / 1000)).toFixed(0);
  console.log(`program:  ${median(programs).toFixed(1)} ms ${fps(median(programs))} fps (median of ${rounds})`);
  console.log(`page:     ${median(pages).toFixed(1)} ms ${fps(median(pages))} fps (median of ${rounds}, ${way})`);
  console.log(`ratio:    ${median(ratios).toFixed(2)} of the program's speed (median; rounds from ` +
              `${Math.min(...ratios).toFixed(2)} to ${Math.max(...ratios).toFixed(2)})`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
