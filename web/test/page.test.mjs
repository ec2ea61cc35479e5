// The built page in headless Chromium, served on 127.0.0.1: movies chosen
// through the file input, the summary and the four lines read from the
// page, the player's canvas against the program's BMP files, and the ZIP,
// GIF and films saved, unpacked or probed, and compared with the program's
// files and the timing rules. Screenshots are kept in build/web-test/.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { serveSite } from '../serve.mjs';
import { gifDelays, startsIn } from '../src/timing.js';
import { launchChromium, repo, rgbaOfBmp, runProgram, siteDir, withSequence } from './support.mjs';

const shots = join(repo, 'build/web-test');
const work = mkdtempSync(join(tmpdir(), 'animj-page-'));
const downloads = join(work, 'downloads');
const movieDir = join(work, 'movies');

const example = (name) => readFileSync(join(repo, 'examples', name));
const bouncing = example('bouncing.anim');

// The movies the test opens, written where the file input can take them.
const movies = {
  bouncing: 'bouncing.anim',
  damaged: 'damaged.anim',
  text: 'notes.anim',
  long: 'long walk.anim',
  hamsweep: 'hamsweep.anim',
  halfbrite: 'halfbrite.anim',
};

let server;
let browser;
let page;
let origin;
const refusals = [];  // what the content policy refused

before(async () => {
  mkdirSync(shots, { recursive: true });
  mkdirSync(downloads);
  mkdirSync(movieDir);
  writeFileSync(join(movieDir, movies.bouncing), bouncing);
  writeFileSync(join(movieDir, movies.damaged), bouncing.subarray(0, 100));
  writeFileSync(join(movieDir, movies.text), 'not a movie\n');
  for (const name of [movies.hamsweep, movies.halfbrite]) writeFileSync(join(movieDir, name), example(name));
  const entries = Array.from({ length: 1998 }, (_, i) => [i % 13, 1 + (i % 3)]);
  writeFileSync(join(movieDir, movies.long), withSequence(bouncing, entries));

  server = await serveSite(siteDir, 0);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium(join(work, 'profile'));
  page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 900 });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  // Nothing is fetched from anywhere but the page's own server.
  page.on('request', (request) => {
    if (!request.url().startsWith(origin) && !request.url().startsWith('blob:') && !request.url().startsWith('data:')) {
      throw new Error(`the page fetched ${request.url()}`);
    }
  });
  page.on('pageerror', (error) => console.error('page error:', error));
  page.on('console', (message) => {
    if (/Content.Security.Policy|Refused to/i.test(message.text())) refusals.push(message.text());
  });
  await page.goto(`${origin}/`, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]');
  const input = await page.$('#files');
  await input.uploadFile(...Object.values(movies).map((n) => join(movieDir, n)));
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

// The card of the movie named `name`, once it has loaded or failed.
async function card(name) {
  const handle = await page.waitForFunction((n) => {
    const found = [...document.querySelectorAll('.movie')].find((c) => c.querySelector('.name').textContent === n);
    return found && found.querySelector('.summary').textContent !== 'Reading…' ? found : null;
  }, { timeout: 30_000 }, name);
  return handle.asElement();
}

const textOf = (element, selector) => element.$eval(selector, (e) => e.textContent);

// The program's run of a movie in the test's folder, frames under `base`.
function programRun(name, base) {
  const dir = mkdtempSync(join(work, 'program-'));
  return { dir, ...runProgram(join(movieDir, name), dir, base) };
}

// Saves `kind` from the movie's card, follows the link to the finished
// file and waits for it; returns its path.
async function save(name, kind, file) {
  const element = await card(name);
  await element.$eval(`.save[data-kind="${kind}"]`, (b) => b.click());
  const link = await page.waitForFunction((n) => [...document.querySelectorAll('.movie')]
    .find((c) => c.querySelector('.name').textContent === n)
    .querySelector('.saved a.download'), { timeout: 120_000 }, name);
  assert.equal(await link.evaluate((a) => a.download), file);
  await link.asElement().click();
  const path = join(downloads, file);
  const deadline = Date.now() + 60_000;
  // Chromium writes a partial file and renames it once complete.
  while (!existsSync(path)) {
    assert.ok(Date.now() < deadline, `no ${file} in the downloads`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return path;
}

function probe(path, entries) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', entries,
                                    '-of', 'json', path], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

test('the page says nothing is uploaded, and shows the summary as the program prints it', async () => {
  assert.match(await page.$eval('#privacy', (e) => e.textContent), /nothing is uploaded/);
  const run = programRun(movies.bouncing, 'bouncing');
  const summary = await textOf(await card(movies.bouncing), '.summary');
  assert.ok(summary.includes('320 x 200, 5 planes'), summary);
  assert.equal(run.output.slice(0, summary.length), summary);
  await page.screenshot({ path: join(shots, 'page.png'), fullPage: true });
});

test('a damaged movie and a file that is no movie: the four lines, nothing to save', async () => {
  for (const name of [movies.damaged, movies.text]) {
    const element = await card(name);
    const run = programRun(name, 'out');
    assert.notEqual(run.status, 0);
    const text = await textOf(element, '.summary');
    assert.equal(text, run.output.replace(join(movieDir, name), name), name);
    assert.equal(text.split('\n').length, 5, text);
    assert.equal(await element.$('.save'), null, `${name} offers a save`);
  }
});

test('the player at zoom 1 with square pixels holds the shown frame\'s pixels exactly, stepping forward and back', async () => {
  const run = programRun(movies.bouncing, 'bouncing');
  await (await card(movies.bouncing)).$eval('.show', (b) => b.click());
  await page.select('#zoom', '1');
  await page.select('#aspect', 'square');
  const shown = async () => {
    await page.waitForFunction(() => document.querySelector('#screen').dataset.frame !== undefined);
    return page.evaluate(() => {
      const canvas = document.querySelector('#screen');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return { frame: Number(canvas.dataset.frame), pixels: Array.from(pixels),
               position: document.querySelector('#position').textContent,
               cssWidth: canvas.style.width };
    });
  };
  const expectFrame = async (k) => {
    await page.waitForFunction((n) => document.querySelector('#screen').dataset.frame === String(n), {}, k);
    const { frame, pixels, position, cssWidth } = await shown();
    assert.equal(frame, k);
    assert.equal(cssWidth, '320px');
    assert.match(position, new RegExp(`^Frame ${k} of 24 `));
    const want = rgbaOfBmp(run.file(`bouncing.${String(k).padStart(4, '0')}.bmp`));
    assert.ok(Buffer.from(pixels).equals(want), `canvas differs from frame ${k}`);
  };
  await expectFrame(1);
  await page.click('#forward');
  await expectFrame(2);
  await page.keyboard.press('ArrowRight');
  await expectFrame(3);
  await page.keyboard.press('ArrowRight');
  await expectFrame(4);
  await page.keyboard.press('ArrowLeft');
  await expectFrame(3);
  await page.click('#back');
  await expectFrame(2);

  // Played, it moves on by itself; paused by the space bar, it stays.
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Space');
  await page.waitForFunction(() => Number(document.querySelector('#screen').dataset.frame) >= 6, { timeout: 10_000 });
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('#play', (b) => b.textContent), 'Play');
  const stopped = await page.$eval('#screen', (c) => c.dataset.frame);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await page.$eval('#screen', (c) => c.dataset.frame), stopped);
  const { frame } = await shown();
  await expectFrame(frame);

  // The movie's aspect, zoomed: 10:11 pixels at 3x.
  await page.select('#zoom', '3');
  await page.select('#aspect', 'movie');
  const [width, height] = await page.$eval('#screen', (c) => [c.style.width, c.style.height]);
  assert.equal(height, '600px');
  assert.ok(width.endsWith('px'), width);
  await page.screenshot({ path: join(shots, 'player.png') });
  await page.setViewport({ width: 390, height: 844 });
  await page.select('#zoom', '1');
  await page.screenshot({ path: join(shots, 'phone.png'), fullPage: true });
  await page.setViewport({ width: 1000, height: 900 });
});

test('played with loop on, the movie starts again after its last frame; with loop off, it stops there', async () => {
  await (await card(movies.bouncing)).$eval('.show', (b) => b.click());
  await page.evaluate(() => {
    window.seenFrames = [];
    new MutationObserver(() => window.seenFrames.push(Number(document.querySelector('#screen').dataset.frame)))
      .observe(document.querySelector('#screen'), { attributes: true, attributeFilter: ['data-frame'] });
  });
  assert.equal(await page.$eval('#loop', (box) => box.checked), true);
  await page.click('#play');
  await page.waitForFunction(() => {
    const last = window.seenFrames.lastIndexOf(24);
    return last >= 0 && window.seenFrames.slice(last + 1).some((k) => k < 24);
  }, { timeout: 15_000 });
  await page.click('#loop');
  await page.waitForFunction(() => document.querySelector('#play').textContent === 'Play', { timeout: 15_000 });
  assert.equal(await page.$eval('#screen', (c) => c.dataset.frame), '24');
  await page.click('#loop');
});

test('the ZIP of each example holds the program\'s files for the base name, byte for byte', async () => {
  for (const name of [movies.bouncing, movies.hamsweep, movies.halfbrite]) {
    const base = name.replace(/\.anim$/, '');
    const run = programRun(name, base);
    const zip = await save(name, 'zip', `${base}.zip`);
    const out = join(work, `unzipped-${base}`);
    const unzip = spawnSync('unzip', ['-q', zip, '-d', out], { encoding: 'utf8' });
    assert.equal(unzip.status, 0, unzip.stderr);
    const names = readdirSync(out).sort();
    assert.deepEqual(names, readdirSync(run.dir).sort(), name);
    assert.ok(names.includes(`${base}_ansq.txt`), name);
    for (const file of names) assert.ok(readFileSync(join(out, file)).equals(run.file(file)), file);
  }
});

test('a movie of 2 000 frames: its progress reaches the end, and its ZIP holds every frame', async () => {
  const element = await card(movies.long);
  assert.match(await textOf(element, '.summary'), /13 deltas, 2000 frames/);
  const zip = await save(movies.long, 'zip', 'long walk.zip');
  const [value, max] = await element.$eval('progress', (p) => [p.value, p.max]);
  assert.equal(max, 2000);
  assert.equal(value, 2000);
  const listing = spawnSync('unzip', ['-l', zip], { encoding: 'utf8', maxBuffer: 16 << 20 });
  assert.equal(listing.status, 0);
  assert.match(listing.stdout, /long walk\.2000\.bmp/);
  assert.match(listing.stdout, /long walk_ansq\.txt/);
  assert.match(listing.stdout, /2001 files/);
});

test('the GIF: one image a frame, with the delays of the timing rules', async () => {
  const gif = await save(movies.bouncing, 'gif', 'bouncing.gif');
  const durations = runProgram(join(movieDir, movies.bouncing), mkdtempSync(join(work, 'p-')), 'b')
    .file('b_ansq.txt').toString().trim().split('\n').map((line) => Number(line.trim().split(/\s+/)[2]));
  const { packets } = probe(gif, 'packet=pts,duration');
  assert.equal(packets.length, 24);
  assert.deepEqual(packets.map((p) => Number(p.duration)), gifDelays(durations, 60));
});

for (const kind of ['webm', 'mp4']) {
  test(`the ${kind.toUpperCase()} film: one frame per listing line, each within 1 ms of its time`, async (t) => {
    const element = await card(movies.bouncing);
    const offered = await element.$eval(`.save[data-kind="${kind}"]`, (b) => !b.hidden);
    if (!offered) {
      assert.notEqual(kind, 'webm', 'WebM is not offered');
      t.skip('this Chromium encodes no H.264');
      return;
    }
    await page.select('#rate', '50');
    const film = await save(movies.bouncing, kind, `bouncing.${kind}`);
    await page.select('#rate', '60');
    const listing = programRun(movies.bouncing, 'b').file('b_ansq.txt').toString().trim().split('\n');
    const durations = listing.map((line) => Number(line.trim().split(/\s+/)[2]));
    const { frames } = probe(film, 'frame=best_effort_timestamp_time');
    assert.equal(frames.length, listing.length);
    const starts = startsIn(durations, 50, 1e6);
    frames.forEach((f, i) => {
      const error = Math.abs(Number(f.best_effort_timestamp_time) * 1e6 - starts[i]);
      assert.ok(error <= 1000, `frame ${i + 1} at ${f.best_effort_timestamp_time} s, not ${starts[i] / 1e6} s`);
    });
  });
}

test('cancel stops a save, and the page goes on', async () => {
  const element = await card(movies.long);
  await element.$eval('.save[data-kind="gif"]', (b) => b.click());
  await element.$eval('.cancel', (b) => b.click());
  await page.waitForFunction((e) => e.querySelector('.saved').textContent.includes('Cancelled'), { timeout: 30_000 }, element);
  assert.equal(existsSync(join(downloads, 'long walk.gif')), false);
  assert.equal(await element.$eval('.save[data-kind="zip"]', (b) => b.disabled), false);
});

test('with the network cut, the loaded page still opens and converts a movie', async () => {
  await page.setOfflineMode(true);
  try {
    const copy = join(movieDir, 'offline.anim');
    writeFileSync(copy, example('halfbrite.anim'));
    await (await page.$('#files')).uploadFile(copy);
    assert.match(await textOf(await card('offline.anim'), '.summary'), /Extra Halfbright/);
    const zip = await save('offline.anim', 'zip', 'offline.zip');
    assert.equal(spawnSync('unzip', ['-tq', zip]).status, 0);
  } finally {
    await page.setOfflineMode(false);
  }
});

test('several movies dropped on the page at once: each opens or fails on its own', async () => {
  const good = [...example('halfbrite.anim')];
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.anim'));
    transfer.items.add(new File([new Uint8Array(bytes.slice(0, 40))], 'dropped-cut.anim'));
    document.querySelector('#movies').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, good);
  assert.match(await textOf(await card('dropped-cut.anim'), '.summary'), /^An error occurred while trying to load/);
  assert.match(await textOf(await card('dropped.anim'), '.summary'), /Extra Halfbright/);
});

test("a file larger than the browser can hold: the page's own message, nothing to save, the tab alive", async () => {
  const huge = join(movieDir, 'huge.anim');
  // Sparse: nothing of it is written, and the page refuses it unread.
  spawnSync('truncate', ['-s', '3500M', huge]);
  await (await page.$('#files')).uploadFile(huge);
  const element = await card('huge.anim');
  assert.match(await textOf(element, '.summary'), /larger than this browser can hold/);
  assert.equal(await element.$('.save'), null);
  assert.match(await textOf(await card(movies.bouncing), '.summary'), /24 frames/);
});

test('the content policy is in force and refused nothing the page does', async () => {
  const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
  assert.match(policy, /default-src 'none'/);
  assert.match(policy, /script-src 'self' 'wasm-unsafe-eval'/);
  const response = await fetch(`${origin}/`);
  assert.match(response.headers.get('content-security-policy'), /default-src 'none'/);
  assert.deepEqual(refusals, []);
  // An inline script, which the policy forbids, does not run.
  const ran = await page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true';
    document.body.append(script);
    return window.inlineRan === true;
  });
  assert.equal(ran, false);
  refusals.length = 0;
});
