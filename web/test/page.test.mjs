// The built page in headless Chromium, served on 127.0.0.1: movies chosen
// through the file input, the summary and the report of a failure read from
// the page, the player's canvas against the program's BMP files, and the
// ZIP, GIF and films saved, unpacked or probed, and compared with the
// program's files and the module's facts and timing (the module under node
// answers what the page's worker should have been told). Screenshots are
// kept in build/web-test/.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { serveSite } from '../serve.mjs';
import {
  downloaded, launchChromium, nodeCore, plainMovie, repo, rgbaOfBmp, runProgram, runSalvage, siteDir, withAnnouncedSequence,
  withScreen, withSequence,
} from './support.mjs';

const shots = join(repo, 'build/web-test');
const work = mkdtempSync(join(tmpdir(), 'animj-page-'));
const downloads = join(work, 'downloads');
const movieDir = join(work, 'movies');

const example = (name) => readFileSync(join(repo, 'examples', name));
const bouncing = example('bouncing.anim');
const core = await nodeCore();

// The movies the test opens, written where the file input can take them.
const movies = {
  bouncing: 'bouncing.anim',
  damaged: 'damaged.anim',
  text: 'notes.anim',
  long: 'long walk.anim',
  hamsweep: 'hamsweep.anim',
  halfbrite: 'halfbrite.anim',
  // No BMHD aspect, a CAMG of high resolution and interlace: pixels of
  // 22 : 26 = 11 : 13 (NTSC, from the page size).
  hires: 'hires lace.anim',
  // A PAL monitor in its CAMG: 50 ticks a second.
  pal: 'pal.anim',
  // Four frames: fewer than the workers that share a ZIP's frames.
  tiny: 'tiny.anim',
};

// The page as in a browser without the file pickers.
function withoutPickers() {
  window.pickers = { file: window.showSaveFilePicker, folder: window.showDirectoryPicker };
  delete Window.prototype.showSaveFilePicker;
  delete window.showSaveFilePicker;
}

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
  writeFileSync(join(movieDir, movies.hires), withScreen(bouncing, { xAspect: 0, yAspect: 0, camg: 0x8004 }));
  writeFileSync(join(movieDir, movies.pal), withScreen(bouncing, { xAspect: 10, yAspect: 11, camg: 0x00021000 }));
  writeFileSync(join(movieDir, movies.tiny),
                plainMovie({ w: 33, h: 5, pageWidth: 320, pageHeight: 200, xAspect: 1, yAspect: 1, camg: null }));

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
  // Saves go to the downloads; the picked file and folder have tests of
  // their own.
  await page.evaluateOnNewDocument(withoutPickers);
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

// Saves `kind` from the movie's card with one click and waits for the file
// in the downloads; returns its path.
async function save(name, kind, file) {
  const element = await card(name);
  const before = await element.$$eval('.save-row', (rows) => rows.length);
  await element.$eval(`.save[data-kind="${kind}"]`, (b) => b.click());
  const row = await page.waitForFunction((e, n) => {
    const rows = e.querySelectorAll('.save-row');
    return rows.length > n && rows[0].dataset.state !== 'saving' && rows[0].dataset.state !== 'asking' ? rows[0] : null;
  }, { timeout: 120_000 }, element, before);
  assert.equal(await row.evaluate((r) => r.dataset.state), 'saved', await row.evaluate((r) => r.textContent));
  assert.equal(await row.evaluate((r) => r.dataset.name), file);
  return downloaded(downloads, file);
}

function probe(path, entries) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', entries,
                                    '-of', 'json', path], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// The module's answers for a movie of the test's folder.
function moduleMovie(name) {
  return core.open(readFileSync(join(movieDir, name)), name);
}

// Shows the movie in the player and chooses its rate.
async function playAt(name, rate) {
  await (await card(name)).$eval('.show', (b) => b.click());
  await page.waitForFunction((n) => document.querySelector('#playing-name').textContent === n, {}, name);
  await page.select('#rate', String(rate));
}

test('the page says nothing is uploaded, and shows the summary as the program prints it', async () => {
  assert.match(await page.$eval('#privacy', (e) => e.textContent), /nothing is uploaded/);
  const run = programRun(movies.bouncing, 'bouncing');
  const summary = await textOf(await card(movies.bouncing), '.summary');
  assert.ok(summary.startsWith('320 x 200, 5 planes'), summary);
  assert.equal(run.output.replace(/^\n+/, '').slice(0, summary.length), summary);
  await page.screenshot({ path: join(shots, 'page.png'), fullPage: true });
});

test('a damaged movie and a file that is no movie: the report, its four lines the program\'s, nothing to save', async () => {
  for (const name of [movies.damaged, movies.text]) {
    const element = await card(name);
    const run = programRun(name, 'out');
    assert.notEqual(run.status, 0);
    const text = await textOf(element, '.summary');
    const fourLines = run.output.replace(join(movieDir, name), name);
    assert.equal(text.slice(0, fourLines.length), fourLines, name);
    assert.equal(fourLines.split('\n').length, 5, fourLines);
    const movie = moduleMovie(name);
    assert.equal(text, movie.report, name);
    movie.close();
    assert.equal(await element.$('.save'), null, `${name} offers a save`);
    assert.equal(await element.$eval('.recover', (b) => b.hidden), false, `${name} offers no salvage`);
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
  assert.equal(width, `${Math.round((320 * 3 * 10) / 11)}px`);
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

// The ZIP of a movie of the test's folder, unpacked, holds the program's
// files for its base name, byte for byte.
async function zipIsProgramFiles(name) {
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

test('the ZIP of each example, and of a movie of fewer frames than the save workers, holds the program\'s files', async () => {
  for (const name of [movies.bouncing, movies.hamsweep, movies.halfbrite, movies.tiny]) await zipIsProgramFiles(name);
});

test('the ZIP of a movie file larger than the save workers take (65 MB), made by the page\'s worker, holds the program\'s files', async () => {
  const name = 'padded 65.anim';
  const padded = join(movieDir, name);
  writeFileSync(padded, bouncing);
  // Sparse: the zeros after the movie are not written.
  spawnSync('truncate', ['-s', '65M', padded]);
  await (await page.$('#files')).uploadFile(padded);
  try {
    await zipIsProgramFiles(name);
  } finally {
    await (await card(name)).$eval('.remove', (b) => b.click());
    rmSync(padded);
  }
});

test('a ZIP cancelled while its workers make it leaves no part of it in the private file system', async () => {
  const element = await card(movies.long);
  const before = await element.$$eval('.save-row', (rows) => rows.length);
  await element.$eval('.save[data-kind="zip"]', (b) => b.click());
  await page.waitForFunction((e) => {
    const row = e.querySelector('.save-row');
    if (row.dataset.state !== 'saving' || !row.querySelector('progress').value) return false;
    row.querySelector('.cancel').click();
    return true;
  }, { timeout: 30_000, polling: 'mutation' }, element);
  const row = await page.waitForFunction((e, n) => {
    const rows = e.querySelectorAll('.save-row');
    return rows.length > n && rows[0].dataset.state === 'stopped' ? rows[0] : null;
  }, { timeout: 30_000 }, element, before);
  assert.match(await row.evaluate((r) => r.textContent), /Cancelled/);
  assert.deepEqual(await page.evaluate(async () => {
    const staging = await (await navigator.storage.getDirectory()).getDirectoryHandle('saves');
    const names = [];
    for await (const name of staging.keys()) if (name.endsWith('long walk.zip')) names.push(name);
    return names;
  }), []);
});

test('a movie of 2 000 frames: its progress reaches the end, and its ZIP holds every frame', async () => {
  const element = await card(movies.long);
  assert.match(await textOf(element, '.summary'), /13 deltas, 2000 frames/);
  const zip = await save(movies.long, 'zip', 'long walk.zip');
  const [value, max] = await element.$eval('.save-row progress', (p) => [p.value, p.max]);
  assert.equal(max, 2000);
  assert.equal(value, 2000);
  const listing = spawnSync('unzip', ['-l', zip], { encoding: 'utf8', maxBuffer: 16 << 20 });
  assert.equal(listing.status, 0);
  assert.match(listing.stdout, /long walk\.2000\.bmp/);
  assert.match(listing.stdout, /long walk_ansq\.txt/);
  assert.match(listing.stdout, /2001 files/);
});

test('the player takes the rate and the pixel shape of each movie from the module', async () => {
  await page.select('#zoom', '3');
  await page.select('#aspect', 'movie');
  for (const [name, rate, width] of [[movies.pal, '50', 873], [movies.hires, '60', 812], [movies.bouncing, '60', 873]]) {
    await (await card(name)).$eval('.show', (b) => b.click());
    await page.waitForFunction((n) => document.querySelector('#playing-name').textContent === n, {}, name);
    assert.equal(await page.$eval('#rate', (select) => select.value), rate, name);
    // 320 x 200 at 3x, narrowed to the pixel's width: 10 : 11, 11 : 13.
    assert.deepEqual(await page.$eval('#screen', (c) => [c.style.width, c.style.height]), [`${width}px`, '600px'], name);
  }
  await page.select('#zoom', '2');
});

// The movies whose GIF and films are read back: the pixel shape each has,
// worked out by hand, the GIF's size at that shape (x < y: the height
// becomes round(200 * y / x)) and the rate chosen in the player.
const shaped = [
  { name: movies.bouncing, shape: '10:11', gifSize: [320, 220], rate: 50 },
  { name: movies.hires, shape: '11:13', gifSize: [320, 236], rate: 60 },
];

const baseOf = (name) => name.replace(/\.anim$/, '');
const programFrames = (name) => programRun(name, 'b').file('b_ansq.txt').toString().trim().split('\n').length;

// Frame 1 of a film or GIF as RGB or RGBA rows, decoded by ffmpeg (`filter`
// converting it).
function firstPicture(path, filter, format) {
  const run = spawnSync('ffmpeg', ['-v', 'error', '-i', path, '-frames:v', '1', '-vf', filter, '-f', 'rawvideo',
                                   '-pix_fmt', format, '-'], { maxBuffer: 64 << 20 });
  assert.equal(run.status, 0, String(run.stderr));
  return run.stdout;
}

// RGBA rows stretched by nearest neighbour: each pixel of the new size
// takes the one its centre falls in.
function stretched(rgba, width, height, [toWidth, toHeight]) {
  const out = Buffer.alloc(toWidth * toHeight * 4);
  for (let y = 0; y < toHeight; y++) {
    for (let x = 0; x < toWidth; x++) {
      const from = Math.floor(((y + 0.5) * height) / toHeight) * width + Math.floor(((x + 0.5) * width) / toWidth);
      rgba.copy(out, (y * toWidth + x) * 4, from * 4, from * 4 + 4);
    }
  }
  return out;
}

for (const m of shaped) {
  test(`the GIF of ${m.name}: stretched to its ${m.shape} pixels, one image a frame with the module's delays`, async () => {
    await playAt(m.name, m.rate);
    const gif = await save(m.name, 'gif', `${baseOf(m.name)}.gif`);
    const { streams: [stream] } = probe(gif, 'stream=width,height');
    assert.deepEqual([stream.width, stream.height], m.gifSize);
    const { packets } = probe(gif, 'packet=duration');
    assert.equal(packets.length, programFrames(m.name));
    const movie = moduleMovie(m.name);
    const delays = Array.from({ length: movie.frames }, (_, i) => movie.gifDelay(i + 1, m.rate));
    movie.close();
    assert.deepEqual(packets.map((p) => Number(p.duration)), delays);
    // Each frame after the first holds only what changed; laid over the
    // frames before, every one is the program's BMP stretched.
    const run = programRun(m.name, 'b');
    const decoded = spawnSync('ffmpeg', ['-v', 'error', '-i', gif, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'],
                              { maxBuffer: 256 << 20 });
    assert.equal(decoded.status, 0, String(decoded.stderr));
    const size = m.gifSize[0] * m.gifSize[1] * 4;
    assert.equal(decoded.stdout.length, size * packets.length);
    for (let k = 1; k <= packets.length; k++) {
      const want = stretched(rgbaOfBmp(run.file(`b.${String(k).padStart(4, '0')}.bmp`)), 320, 200, m.gifSize);
      assert.ok(decoded.stdout.subarray((k - 1) * size, k * size).equals(want), `frame ${k} is not the BMP stretched`);
    }
    // Only what changes: the balls move over a still background, so the
    // frames after the first are, on average, smaller than the whole first
    // (whole pictures, each about the first's size, would not be).
    const sizes = probe(gif, 'packet=size').packets.map((p) => Number(p.size));
    const later = sizes.slice(1).reduce((sum, size) => sum + size, 0) / (sizes.length - 1);
    assert.ok(later < sizes[0] * 0.85, `frame 1 ${sizes[0]} bytes, later ones ${later.toFixed(0)} on average`);
  });

  for (const kind of ['webm', 'mp4']) {
    test(`the ${kind.toUpperCase()} of ${m.name}: pixels of ${m.shape}, one frame per listing line at the module's times`, async (t) => {
      // The worker says which films this browser makes after the movie
      // opens; WebM is always among them.
      const element = await card(m.name);
      await page.waitForFunction((e) => !e.querySelector('.save[data-kind="webm"]').hidden, { timeout: 30_000 }, element);
      const offered = await element.$eval(`.save[data-kind="${kind}"]`, (b) => !b.hidden);
      if (!offered) {
        assert.notEqual(kind, 'webm', 'WebM is not offered');
        t.skip('this Chromium encodes no H.264');
        return;
      }
      await playAt(m.name, m.rate);
      const film = await save(m.name, kind, `${baseOf(m.name)}.${kind}`);
      const { streams: [stream], format } = probe(film, 'stream=width,height,sample_aspect_ratio,color_primaries,' +
                                                        'color_transfer,color_space,color_range:format=duration');
      assert.deepEqual([stream.width, stream.height, stream.sample_aspect_ratio], [320, 200, m.shape]);
      const { frames } = probe(film, 'frame=best_effort_timestamp_time');
      assert.equal(frames.length, programFrames(m.name));
      const movie = moduleMovie(m.name);
      const starts = Array.from({ length: movie.frames + 1 }, (_, i) => movie.startIn(i + 1, m.rate, 1e6));
      movie.close();
      frames.forEach((f, i) => {
        const error = Math.abs(Number(f.best_effort_timestamp_time) * 1e6 - starts[i]);
        assert.ok(error <= 1000, `frame ${i + 1} at ${f.best_effort_timestamp_time} s, not ${starts[i] / 1e6} s`);
      });
      assert.ok(Math.abs(Number(format.duration) * 1e6 - starts[starts.length - 1]) <= 1000,
                `the film lasts ${format.duration} s, not ${starts[starts.length - 1] / 1e6} s`);
      // Tagged BT.709 in limited range, and made so: decoded by those tags
      // its colours are the BMP's within what the encoder loses, and nearer
      // them than decoded by BT.601's matrix.
      const { color_primaries, color_transfer, color_space, color_range } = stream;
      assert.deepEqual({ color_primaries, color_transfer, color_space, color_range },
                       { color_primaries: 'bt709', color_transfer: 'bt709', color_space: 'bt709', color_range: 'tv' });
      const bmp = rgbaOfBmp(programRun(m.name, 'b').file('b.0001.bmp'));
      const [tagged, other] = ['bt709', 'bt601'].map((matrix) => {
        const decoded = firstPicture(film, `scale=in_color_matrix=${matrix}:in_range=tv`, 'rgb24');
        let difference = 0;
        for (let i = 0; i < bmp.length / 4; i++) {
          for (let c = 0; c < 3; c++) difference += Math.abs(bmp[4 * i + c] - decoded[3 * i + c]);
        }
        return difference / ((3 * bmp.length) / 4);
      });
      assert.ok(tagged < 4 && tagged < 0.75 * other, `the colours differ by ${tagged} on average (${other} by BT.601)`);
    });
  }
}

test('cancel stops a save, and the page goes on', async () => {
  const element = await card(movies.long);
  await element.$eval('.save[data-kind="gif"]', (b) => b.click());
  await page.waitForFunction((e) => {
    const row = e.querySelector('.save-row');
    if (row.dataset.state !== 'saving' || !row.querySelector('progress').value) return false;
    row.querySelector('.cancel').click();
    return true;
  }, { timeout: 30_000, polling: 'mutation' }, element);
  await page.waitForFunction((e) => e.querySelector('.save-row').textContent.includes('Cancelled'), { timeout: 30_000 }, element);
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
  // The movie is not at fault: there is nothing to recover.
  assert.equal(await element.$eval('.recover', (b) => b.hidden), true);
  assert.match(await textOf(await card(movies.bouncing), '.summary'), /24 frames/);
});

test('a movie that announces 100 000 002 frames opens and plays, and nothing the page or its worker holds is sized by its frames', async () => {
  const announced = join(movieDir, 'announced.anim');
  writeFileSync(announced, withAnnouncedSequence(bouncing, 100_000_000));
  const tab = await browser.newPage();
  await tab.evaluateOnNewDocument(withoutPickers);
  // Every message the worker posts, by the bytes it carries (an estimate:
  // buffers by their size, arrays by their elements).
  await tab.evaluateOnNewDocument(() => {
    const sizeOf = (value) => {
      if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return value.byteLength;
      if (Array.isArray(value)) return value.reduce((sum, each) => sum + 8 + sizeOf(each), 0);
      if (value && typeof value === 'object') return Object.values(value).reduce((sum, each) => sum + 8 + sizeOf(each), 0);
      return typeof value === 'string' ? value.length : 8;
    };
    window.postedSizes = [];
    window.Worker = class extends window.Worker {
      constructor(...args) {
        super(...args);
        this.addEventListener('message', ({ data }) => window.postedSizes.push([data.type, sizeOf(data)]));
      }
    };
  });
  try {
    await tab.goto(`${origin}/`, { waitUntil: 'load' });
    await tab.waitForSelector('body[data-ready="true"]');
    await (await tab.$('#files')).uploadFile(announced);
    await tab.waitForFunction(() => /100000002 frames/.test(document.querySelector('.movie .summary').textContent),
                              { timeout: 30_000 });
    // Shown at once, as the first movie; played, it goes past the frames
    // the file holds (24), into those it only announces.
    await tab.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1', { timeout: 30_000 });
    assert.match(await tab.$eval('#position', (e) => e.textContent), /^Frame 1 of 100000002 /);
    await tab.click('#play');
    await tab.waitForFunction(() => Number(document.querySelector('#screen').dataset.frame) > 30, { timeout: 30_000 });
    await tab.click('#play');

    const frameBytes = 320 * 200 * 4;
    const posted = await tab.evaluate(() => window.postedSizes);
    assert.ok(posted.some(([type]) => type === 'opened'), JSON.stringify(posted.slice(0, 5)));
    for (const [type, size] of posted) assert.ok(size < frameBytes + 4096, `a ${type} message of ${size} bytes`);

    // The page's heap and its worker's, with what they hold outside it
    // (buffers, the module's memory) where Chromium tells it.
    const usage = async (session) => {
      const heap = await session.send('Runtime.getHeapUsage');
      return heap.usedSize + (heap.backingStorageSize ?? 0);
    };
    const [worker] = tab.workers();
    assert.ok(worker, 'no worker');
    const used = { page: await usage(await tab.createCDPSession()), worker: await usage(worker.client) };
    for (const [where, bytes] of Object.entries(used)) {
      assert.ok(bytes < 64 * 1024 * 1024, `the ${where} holds ${(bytes / 1048576).toFixed(1)} MiB`);
    }
  } finally {
    await tab.close();
  }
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

// The browser's own pickers stand in for by the origin's private file
// system: the file or folder the user would pick, read back after.
async function withPickedPlace(use) {
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
    window.showSaveFilePicker = async ({ suggestedName }) => root.getFileHandle(suggestedName, { create: true });
    window.showDirectoryPicker = async () => root.getDirectoryHandle('picked', { create: true });
  });
  try {
    return await use();
  } finally {
    await page.evaluate(() => {
      delete window.showSaveFilePicker;
      delete window.showDirectoryPicker;
    });
  }
}

// The files of the private file system under `path` (a file or a folder):
// name -> bytes.
async function pickedFiles(path) {
  const files = await page.evaluate(async (parts) => {
    let place = await navigator.storage.getDirectory();
    const last = parts.pop();
    for (const part of parts) place = await place.getDirectoryHandle(part);
    const base64 = async (file) => {
      const bytes = new Uint8Array(await file.arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    const found = {};
    try {
      found[last] = await base64(await (await place.getFileHandle(last)).getFile());
    } catch {
      const folder = await place.getDirectoryHandle(last);
      for await (const [name, handle] of folder.entries()) found[name] = await base64(await handle.getFile());
    }
    return found;
  }, path.split('/'));
  return Object.fromEntries(Object.entries(files).map(([name, text]) => [name, Buffer.from(text, 'base64')]));
}

test('where the browser lets a page write a picked file, the ZIP streams into it with one click', async () => {
  await withPickedPlace(async () => {
    const element = await card(movies.bouncing);
    await element.$eval('.save[data-kind="zip"]', (b) => b.click());
    await page.waitForFunction((e) => e.querySelector('.save-row').dataset.state === 'saved', { timeout: 60_000 }, element);
    assert.match(await element.$eval('.save-row', (r) => r.textContent), /^Saved bouncing\.zip \(/);
    const { 'bouncing.zip': zip } = await pickedFiles('bouncing.zip');
    const path = join(work, 'picked.zip');
    writeFileSync(path, zip);
    const out = join(work, 'unzipped-picked');
    assert.equal(spawnSync('unzip', ['-q', path, '-d', out]).status, 0);
    const run = programRun(movies.bouncing, 'bouncing');
    assert.deepEqual(readdirSync(out).sort(), readdirSync(run.dir).sort());
    for (const name of readdirSync(out)) assert.ok(readFileSync(join(out, name)).equals(run.file(name)), name);
  });
});

test('saved to a picked folder, the frames are the program\'s files; a folder that has them already is not written over', async () => {
  await withPickedPlace(async () => {
    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector('body[data-ready="true"]');
    await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      window.showDirectoryPicker = async () => root.getDirectoryHandle('picked', { create: true });
    });
    await (await page.$('#files')).uploadFile(join(movieDir, movies.halfbrite));
    const element = await card(movies.halfbrite);
    await page.waitForFunction((e) => !e.querySelector('.save[data-kind="folder"]').hidden, {}, element);
    const saved = async () => {
      const before = await element.$$eval('.save-row', (rows) => rows.length);
      await element.$eval('.save[data-kind="folder"]', (b) => b.click());
      const row = await page.waitForFunction((e, n) => {
        const rows = e.querySelectorAll('.save-row');
        return rows.length > n && ['saved', 'stopped'].includes(rows[0].dataset.state) ? rows[0] : null;
      }, { timeout: 60_000 }, element, before);
      return row.evaluate((r) => ({ state: r.dataset.state, text: r.textContent }));
    };
    assert.equal((await saved()).state, 'saved');
    const files = await pickedFiles('picked');
    const run = programRun(movies.halfbrite, 'halfbrite');
    assert.deepEqual(Object.keys(files).sort(), readdirSync(run.dir).sort());
    for (const [name, bytes] of Object.entries(files)) assert.ok(bytes.equals(run.file(name)), name);
    const again = await saved();
    assert.equal(again.state, 'stopped');
    assert.match(again.text, /halfbrite\.0001\.bmp is in that folder already: nothing was written over/);
  });
});

// A new tab of the page, ready, whose workers are kept in window.workers
// as they are started.
async function tabWithWorkersKept() {
  const tab = await browser.newPage();
  await tab.evaluateOnNewDocument(() => {
    window.workers = [];
    window.Worker = class extends window.Worker {
      constructor(...args) {
        super(...args);
        window.workers.push(this);
      }
    };
  });
  try {
    await tab.goto(`${origin}/`, { waitUntil: 'load' });
    await tab.waitForSelector('body[data-ready="true"]');
  } catch (error) {
    await tab.close();
    throw error;
  }
  return tab;
}

test('a worker that dies is started again with the movies that had loaded, and after five deaths it stays stopped with a word', async () => {
  const tab = await tabWithWorkersKept();
  try {
    await (await tab.$('#files')).uploadFile(join(movieDir, movies.bouncing));
    await tab.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1', { timeout: 30_000 });
    const die = () => tab.evaluate(() => window.workers.at(-1).onerror(new ErrorEvent('error', { message: 'it broke' })));
    for (let death = 1; death <= 5; death++) {
      await die();
      assert.equal(await tab.evaluate(() => window.workers.length), death + 1);
      // The new worker has the movie again: it plays on, and its card has
      // its actions.
      // (A step is taken once the frame asked for again has come.)
      await tab.waitForFunction((k) => {
        if (document.querySelector('#screen').dataset.frame === String(k)) return true;
        document.querySelector('#forward').click();
        return false;
      }, { timeout: 30_000, polling: 100 }, death + 1);
      assert.ok(await tab.$('.movie .save[data-kind="zip"]'), 'the loaded movie lost its saves');
    }
    await die();
    assert.equal(await tab.evaluate(() => window.workers.length), 6);
    assert.match(await tab.$eval('#converter', (e) => e.textContent), /stopped 6 times and is not started again; reload the page/);
    assert.equal(await tab.$eval('#converter', (e) => e.hidden), false);
  } finally {
    await tab.close();
  }
});

test('the served page is installable: its manifest reads without an error, names its icon and opens .anim files', async () => {
  const session = await page.createCDPSession();
  const { errors, data } = await session.send('Page.getAppManifest');
  assert.deepEqual(errors, []);
  const manifest = JSON.parse(data);
  assert.equal(manifest.start_url, './');
  assert.deepEqual(manifest.file_handlers.map((h) => Object.values(h.accept).flat()), [['.anim', '.anm']]);
  const icon = await fetch(`${origin}/${manifest.icons[0].src}`);
  assert.equal(icon.status, 200);
  assert.equal(icon.headers.get('content-type'), 'image/svg+xml');
  await session.detach();
});

// The module keeps the file's bytes it was given as the movie's own, with
// no second copy: two movies of 1.5 GB are held side by side, and a save
// of one, which opens it once more, has not the memory for that.
test('two movies padded to 1.5 GB open side by side, and a save that has not the memory for another copy says so plainly', async () => {
  const padded = ['padded.anim', 'padded-2.anim'];
  const opened = (name) => page.waitForFunction((n) => [...document.querySelectorAll('.movie')]
    .find((c) => c.querySelector('.name').textContent === n && c.querySelector('.summary').textContent !== 'Reading…'),
  { timeout: 120_000 }, name).then((h) => h.asElement());
  const cards = [];
  for (const name of padded) {
    writeFileSync(join(movieDir, name), bouncing);
    // Sparse: the zeros after the movie are not written.
    spawnSync('truncate', ['-s', '1500M', join(movieDir, name)]);
    await (await page.$('#files')).uploadFile(join(movieDir, name));
    cards.push(await opened(name));
    assert.match(await textOf(cards.at(-1), '.summary'), /24 frames/);
  }
  const [element] = cards;
  await element.$eval('.save[data-kind="zip"]', (b) => b.click());
  await page.waitForFunction((e) => ['saved', 'stopped'].includes(e.querySelector('.save-row')?.dataset.state),
                             { timeout: 120_000 }, element);
  const row = await element.$eval('.save-row', (r) => r.textContent);
  assert.match(row, /this browser has not enough memory for this movie \(1572864000 bytes\) beside what it holds already/);
  assert.doesNotMatch(row, /corrupt/);
  for (const held of cards) await held.$eval('.remove', (b) => b.click());
  for (const name of padded) rmSync(join(movieDir, name));
});

test('a download save that finds no room in what the page may store says so, and leaves nothing half-saved', async () => {
  const session = await page.createCDPSession();
  await session.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: 20 * 1024 * 1024 });
  try {
    // Chosen again: its card, made again if the page was loaded again.
    await (await page.$('#files')).uploadFile(join(movieDir, movies.long));
    const element = await card(movies.long);
    const before = await element.$$eval('.save-row', (rows) => rows.length);
    await element.$eval('.save[data-kind="zip"]', (b) => b.click());
    const row = await page.waitForFunction((e, n) => {
      const rows = e.querySelectorAll('.save-row');
      return rows.length > n && ['saved', 'stopped'].includes(rows[0].dataset.state) ? rows[0] : null;
    }, { timeout: 120_000 }, element, before);
    assert.equal(await row.evaluate((r) => r.dataset.state), 'stopped');
    assert.match(await row.evaluate((r) => r.textContent),
                 /long walk\.zip was not saved: there is not room enough for it .*; nothing half-saved is kept\./);
    assert.deepEqual(await page.evaluate(async () => {
      const staging = await (await navigator.storage.getDirectory()).getDirectoryHandle('saves');
      const names = [];
      for await (const name of staging.keys()) if (name.endsWith('long walk.zip')) names.push(name);
      return names;
    }), []);
  } finally {
    await session.send('Storage.overrideQuotaForOrigin', { origin });
    await session.detach();
  }
});

test('a request that fails is answered by its error alone: the movie it names stays loaded, with its saves', async () => {
  const tab = await tabWithWorkersKept();
  try {
    await (await tab.$('#files')).uploadFile(join(movieDir, movies.bouncing));
    await tab.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1', { timeout: 30_000 });
    // The worker forgets the movie behind the page's back: the next frame
    // asked of it is an error.
    await tab.evaluate(() => window.workers[0].postMessage({ type: 'close', id: Number(document.querySelector('.movie').dataset.id) }));
    await tab.click('#forward');
    await tab.waitForFunction(() => document.querySelector('#player-note').textContent === 'This movie is no longer open.');
    assert.equal(await tab.$eval('.movie', (c) => c.classList.contains('failed')), false);
    assert.match(await tab.$eval('.movie .summary', (e) => e.textContent), /24 frames/);
    assert.ok(await tab.$('.movie .save[data-kind="zip"]'));
    assert.equal(await tab.$eval('#screen', (c) => c.dataset.frame), '1');
  } finally {
    await tab.close();
  }
});

test('a cut movie dropped on the page: "Recover what can be read" shows the salvage\'s lines, plays, and its ZIP holds the salvage program\'s files', async () => {
  const cut = example('hamsweep.anim').subarray(0, 50000);
  const hopeless = example('hamsweep.anim').subarray(0, 100);
  writeFileSync(join(movieDir, 'half.anim'), cut);
  writeFileSync(join(movieDir, 'hopeless.anim'), hopeless);
  await page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of files) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.querySelector('#movies').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, [['half.anim', [...cut]], ['hopeless.anim', [...hopeless]]]);

  // It fails to load as it did, and offers the salvage.
  const element = await card('half.anim');
  assert.match(await textOf(element, '.summary'), /^An error occurred while trying to load/);
  assert.equal(await element.$('.save'), null);
  assert.equal(await element.$eval('.recover', (b) => b.textContent), 'Recover what can be read');
  assert.match(await page.$eval('#salvage-help', (e) => e.textContent), /"Recover what can be read"/);
  await element.$eval('.recover', (b) => b.click());
  await page.waitForFunction((e) => e.querySelector('.save[data-kind="zip"]') && !e.querySelector('.actions').hidden,
                             { timeout: 30_000 }, element);

  // The card's text is what the salvage program prints before its question.
  const dir = mkdtempSync(join(work, 'salvage-'));
  const run = runSalvage(join(movieDir, 'half.anim'), dir, 'half');
  assert.equal(run.status, 0);
  const summary = await textOf(element, '.summary');
  assert.equal(summary, run.output.replace(/^\n+/, '').slice(0, run.output.indexOf('\nAbout to create') - 1));
  assert.match(summary, /^192 x 96, 6 planes, HAM \n3 deltas, 3 frames\nThe movie is damaged from byte \d+ /);
  assert.match(summary, /\nRecovered: the first picture; 2 of 3 deltas \(lost: 3, which the end of the file cut\)\.\n/);
  assert.match(summary, /\nThe ANSQ chunk is lost: order and timing are taken from the stored deltas, each once\.\n$/);
  assert.equal(await element.$eval('.recover', (b) => b.hidden), true);
  assert.equal(await element.evaluate((e) => e.classList.contains('failed')), false);

  // It takes the player, whose first frame is the salvage program's.
  await page.waitForFunction(() => document.querySelector('#playing-name').textContent === 'half.anim');
  await page.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1', { timeout: 30_000 });
  const pixels = await page.evaluate(() => {
    const canvas = document.querySelector('#screen');
    return Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  });
  assert.ok(Buffer.from(pixels).equals(rgbaOfBmp(run.file('half.0001.bmp'))), 'the player\'s frame 1');

  // Its ZIP: the salvage program's files, byte for byte.
  const zip = await save('half.anim', 'zip', 'half.zip');
  const out = join(work, 'unzipped-half');
  const unzip = spawnSync('unzip', ['-q', zip, '-d', out], { encoding: 'utf8' });
  assert.equal(unzip.status, 0, unzip.stderr);
  const names = readdirSync(out).sort();
  assert.deepEqual(names, readdirSync(dir).sort());
  assert.deepEqual(names, ['half.0001.bmp', 'half.0002.bmp', 'half.0003.bmp', 'half_ansq.txt']);
  for (const file of names) assert.ok(readFileSync(join(out, file)).equals(run.file(file)), file);

  // A movie whose picture's start is gone: the card says nothing can be
  // recovered, and why, in the salvage program's words.
  const lost = await card('hopeless.anim');
  await lost.$eval('.recover', (b) => b.click());
  await page.waitForFunction((e) => /^Nothing can be recovered/.test(e.querySelector('.summary').textContent),
                             { timeout: 30_000 }, lost);
  const hopelessRun = runSalvage(join(movieDir, 'hopeless.anim'), mkdtempSync(join(work, 'salvage-')));
  assert.equal(hopelessRun.status, 1);
  assert.equal(await textOf(lost, '.summary'),
               hopelessRun.output.replace(join(movieDir, 'hopeless.anim'), 'hopeless.anim').replace(/^\n+/, ''));
  assert.equal(await lost.$('.save'), null);
  assert.equal(await lost.$eval('.recover', (b) => b.hidden), true);
  await page.screenshot({ path: join(shots, 'salvaged.png'), fullPage: true });
});

test('a recovered movie opens again through the salvage when the worker is started again', async () => {
  const tab = await tabWithWorkersKept();
  try {
    await (await tab.$('#files')).uploadFile(join(movieDir, 'half.anim'));
    await tab.waitForSelector('.movie .recover:not([hidden])', { timeout: 30_000 });
    await tab.click('.movie .recover');
    await tab.waitForFunction(() => document.querySelector('#screen').dataset.frame === '1', { timeout: 30_000 });
    await tab.evaluate(() => window.workers.at(-1).onerror(new ErrorEvent('error', { message: 'it broke' })));
    // Frame 2 comes from the new worker once it has the movie again.
    await tab.waitForFunction(() => {
      if (document.querySelector('#screen').dataset.frame === '2') return true;
      document.querySelector('#forward').click();
      return false;
    }, { timeout: 30_000, polling: 100 });
    assert.equal(await tab.$eval('.movie', (c) => c.classList.contains('failed')), false);
    assert.match(await tab.$eval('.movie .summary', (e) => e.textContent), /\nRecovered: the first picture; /);
    assert.ok(await tab.$('.movie .save[data-kind="zip"]'));
  } finally {
    await tab.close();
  }
});
