// The single-file page (animj-frames-VERSION.html) as a user opens it from
// a disk: by a file:// address, in headless Chromium, with the network cut.
// A movie chosen through the file input, its summary, frames played and
// held against the program's BMP files, and its ZIP against the program's
// files; the content policy refuses nothing, and nothing is asked of
// anywhere but the file itself.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { launchChromium, repo, rgbaOfBmp, runProgram, siteDir } from './support.mjs';

const version = JSON.parse(readFileSync(join(repo, 'web/package.json'), 'utf8')).version;
const pageUrl = pathToFileURL(join(siteDir, `animj-frames-${version}.html`)).href;
const moviePath = join(repo, 'examples/bouncing.anim');
const work = mkdtempSync(join(tmpdir(), 'animj-single-'));
const downloads = join(work, 'downloads');

let browser;
let page;
const elsewhere = [];    // requests for anything but the file and its blobs
const downloaded = new Map();  // suggested name -> resolve, until its file is complete
const guids = new Map();       // download guid -> suggested name

before(async () => {
  mkdirSync(downloads);
  browser = await launchChromium(join(work, 'profile'));
  page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 900 });
  await page.setOfflineMode(true);
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (/^(file|blob|data):/.test(request.url())) {
      request.continue();
    } else {
      elsewhere.push(request.url());
      request.abort();
    }
  });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  session.on('Browser.downloadWillBegin', ({ guid, suggestedFilename }) => guids.set(guid, suggestedFilename));
  session.on('Browser.downloadProgress', ({ guid, state }) => {
    if (state === 'completed') downloaded.get(guids.get(guid))?.();
  });
  // What the content policy refused, as the page's own events report it.
  await page.evaluateOnNewDocument(() => {
    window.refused = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.refused.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  page.on('pageerror', (error) => console.error('page error:', error));
  await page.goto(pageUrl, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]');
  await (await page.$('#files')).uploadFile(moviePath);
});

after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

const program = () => {
  const dir = mkdtempSync(join(work, 'program-'));
  return { dir, ...runProgram(moviePath, dir, 'bouncing') };
};

async function loadedCard() {
  const handle = await page.waitForFunction(() => {
    const found = document.querySelector('.movie');
    return found && found.querySelector('.summary').textContent !== 'Reading…' ? found : null;
  }, { timeout: 30_000 });
  return handle.asElement();
}

test('the single file opened from the disk shows the summary as the program prints it', async () => {
  const summary = await (await loadedCard()).$eval('.summary', (e) => e.textContent);
  const { output } = program();
  assert.ok(summary.includes('320 x 200, 5 planes'), summary);
  assert.equal(output.slice(0, summary.length), summary);
});

test('played from the single file, the frames shown are the program\'s BMP files', async () => {
  const run = program();
  await (await loadedCard()).$eval('.show', (b) => b.click());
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
  await page.click('#forward');
  await expectShown(2);
  // Played on by itself to frame 5 or later, then paused where it is.
  await page.click('#play');
  await page.waitForFunction(() => Number(document.querySelector('#screen').dataset.frame) >= 5, { timeout: 10_000 });
  await page.click('#play');
  await expectShown(Number(await page.$eval('#screen', (c) => c.dataset.frame)));
});

test('the ZIP saved from the single file holds the program\'s files, byte for byte', async () => {
  const run = program();
  const card = await loadedCard();
  await card.$eval('.save[data-kind="zip"]', (b) => b.click());
  const link = await card.waitForSelector('.saved a.download', { timeout: 60_000 });
  assert.equal(await link.evaluate((a) => a.download), 'bouncing.zip');
  const complete = new Promise((resolve) => downloaded.set('bouncing.zip', resolve));
  await link.click();
  await complete;
  const out = join(work, 'unzipped');
  const unzip = spawnSync('unzip', ['-q', join(downloads, 'bouncing.zip'), '-d', out], { encoding: 'utf8' });
  assert.equal(unzip.status, 0, unzip.stderr);
  const names = readdirSync(out).sort();
  assert.deepEqual(names, readdirSync(run.dir).sort());
  for (const name of names) assert.ok(readFileSync(join(out, name)).equals(run.file(name)), name);
});

test('the content policy refused nothing, and nothing was asked of the network', async () => {
  assert.deepEqual(await page.evaluate(() => window.refused), []);
  assert.deepEqual(elsewhere, []);
  // The policy is the strict one: inline code only by its hash.
  const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
  assert.match(policy, /script-src 'sha256-[^']+' 'wasm-unsafe-eval';/);
  assert.doesNotMatch(policy, /unsafe-inline|'self'.*script|\*/);
});
