// The WebAssembly core under node against the native program: for every
// example, fuzz seed and regression and for damaged copies of the
// examples, the same summary or the same four lines of a failed load, and
// every frame, the listing and the frames' start ticks from the listing's
// durations, byte for byte and tick for tick. And the module against its
// header: every function it declares, the statuses it numbers.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { FACTS, FACTS_SIZE, STATUS } from '../src/core.js';
import { crc32 } from './crc32.mjs';
import {
  headerFacts, headerFunctions, headerStatuses, hostileNames, inTempDir, moduleFiles, nodeCore, probe, runProgram, sampleMovies,
  withAnnouncedSequence, writeMovie,
} from './support.mjs';

const core = await nodeCore();

// The deltas the probe finds applied only in part: its deltas_damaged.
function damagedDeltas(path) {
  const run = spawnSync(probe, [path], { encoding: 'utf8' });
  if (run.error) throw run.error;
  return JSON.parse(run.stdout).deltas_damaged;
}

// Each frame's start tick and the end, from the listing's durations (its
// third column): a frame is shown max(d, 1) ticks.
function startsOfListing(listing) {
  const starts = [0];
  for (const line of listing.trim().split('\n')) {
    starts.push(starts[starts.length - 1] + Math.max(Number(line.trim().split(/\s+/)[2]), 1));
  }
  return starts;
}

function damagedCopies(movies) {
  const copies = [];
  for (const movie of movies.filter((m) => m.path.includes('/examples/'))) {
    for (const size of [0, 11, 12, 30, 100, movie.bytes.length >> 1]) {
      copies.push({ name: `${movie.name}-cut-${size}`, bytes: movie.bytes.subarray(0, size) });
    }
    const wrongForm = Buffer.from(movie.bytes);
    wrongForm.write('ILBM', 8, 'latin1');
    copies.push({ name: `${movie.name}-ilbm`, bytes: wrongForm });
  }
  return copies;
}

// The core's run of `bytes` against the program's run of the same file.
function expectSameAsProgram(name, bytes) {
  return inTempDir((dir) => {
    const path = writeMovie(dir, name, bytes);
    const run = runProgram(path, dir);
    const movie = core.open(bytes, path);
    try {
      if (run.status !== 0) {
        assert.equal(movie.status, STATUS.NOT_LOADED, name);
        assert.equal(movie.text, run.output, name);
        assert.equal(movie.text.split('\n').length, 5, name);
        // The report: the four lines, then what the loader found as one
        // line more, when it says anything.
        assert.doesNotMatch(movie.detail, /\n/, name);
        assert.equal(movie.report, movie.detail === '' ? movie.text : `${movie.text}${movie.detail}\n`, name);
        assert.equal(movie.next(), false);
        return 'failed';
      }
      assert.equal(movie.status, STATUS.READY, name);
      // The report: the summary, then a line for each delta the probe
      // finds applied only in part, at the byte it gives.
      const damaged = damagedDeltas(path);
      assert.ok(movie.report.startsWith(movie.text), name);
      const more = movie.report.slice(movie.text.length).split('\n').filter((line) => line !== '');
      assert.equal(more.length, damaged.length, name);
      damaged.forEach((d, i) => assert.match(more[i], new RegExp(`^Delta ${d.index + 1}\\b.* at byte ${d.at}\\b`), name));
      assert.equal(movie.detail, '', name);
      assert.equal(run.output.slice(0, movie.text.length), movie.text, name);
      assert.match(run.output.slice(movie.text.length), /^\nAbout to create \d+ BMP files\./);
      let listing = '';
      while (movie.next()) {
        const k = movie.frame;
        const want = run.file(core.frameName('out', k));
        assert.ok(Buffer.from(movie.bmp()).equals(want), `${name}: frame ${k}`);
        assert.equal(movie.bmpCrc32(), crc32(want), `${name}: frame ${k}'s CRC`);
        listing += movie.listingLine(k);
      }
      assert.equal(movie.frame, movie.frames);
      const want = run.file(core.listingName('out'));
      assert.equal(listing, want.toString('latin1'), name);
      const whole = movie.listing();
      assert.ok(Buffer.from(whole.bytes).equals(want), `${name}: the whole listing`);
      assert.equal(whole.crc32, crc32(want), `${name}: the listing's CRC`);
      const starts = startsOfListing(want.toString('latin1'));
      starts.forEach((t, i) => assert.equal(movie.startTick(i + 1), t, `${name}: frame ${i + 1}'s start`));
      assert.equal(movie.totalTicks, starts[starts.length - 1], name);
      return 'converted';
    } finally {
      movie.close();
    }
  });
}

test('every sample movie: the same texts, frames and listing as the program', async () => {
  const seen = { converted: 0, failed: 0 };
  for (const movie of sampleMovies()) seen[await expectSameAsProgram(movie.name, movie.bytes)]++;
  assert.ok(seen.converted >= 24, `converted ${seen.converted}`);
  assert.ok(seen.failed >= 3, `failed ${seen.failed}`);
});

test('damaged movies: the same four lines as the program', async () => {
  for (const copy of damagedCopies(sampleMovies())) {
    assert.equal(await expectSameAsProgram(copy.name, copy.bytes), 'failed', copy.name);
  }
});

test('going back to the start plays the same frames again', () => {
  const [bouncing] = sampleMovies().filter((m) => m.name === 'bouncing.anim');
  const movie = core.open(bouncing.bytes, 'bouncing.anim');
  const first = [];
  for (let k = 1; k <= 5 && movie.next(); k++) first.push(Buffer.from(movie.bmp()));
  assert.equal(movie.rewind(), true);
  assert.equal(movie.frame, 0);
  for (const want of first) {
    assert.equal(movie.next(), true);
    assert.ok(Buffer.from(movie.bmp()).equals(want), `frame ${movie.frame}`);
  }
  movie.close();
});

test('names: the base from a file name made safe, and the program\'s frame and listing names', () => {
  assert.equal(core.baseName('C:\\movies\\walk.anim'), 'walk');
  assert.equal(core.baseName('../../etc/pass\u0007wd.anim'), 'pass_wd');
  assert.equal(core.baseName('été.anim'), 'été');
  assert.equal(core.frameName('walk', 7), 'walk.0007.bmp');
  assert.equal(core.frameName('walk', 10000), 'walk.10000.bmp');
  assert.equal(core.listingName('walk'), 'walk_ansq.txt');
});

test('names: direction marks, Windows device names and names of points and spaces made safe', () => {
  for (const [fileName, base] of hostileNames) assert.equal(core.baseName(fileName), base, fileName);
});

test('names: a long file name gives frame names of at most 255 bytes, cut at a character, number and extension kept', () => {
  const utf8 = (text) => Buffer.byteLength(text, 'utf8');
  for (const stem of ['a'.repeat(253), 'é'.repeat(126) + 'x', 'x' + '✓'.repeat(84)]) {
    const base = core.baseName(`${stem}.anim`);
    assert.ok(stem.startsWith(base), `${base} is not a start of the name`);
    assert.ok(!base.includes('\uFFFD'));
    for (const k of [1, 9999, 10000, 2147483647]) {
      const name = core.frameName(base, k);
      assert.ok(utf8(name) <= 255, `${utf8(name)} bytes for frame ${k}`);
      assert.ok(name.endsWith(`.${String(k).padStart(4, '0')}.bmp`), name);
    }
    assert.ok(utf8(core.listingName(base)) <= 255);
    assert.ok(utf8(base) > 236, `cut to ${utf8(base)} bytes, more than needed`);
  }
  // A name that fits is kept whole.
  const fits = 'b'.repeat(240);
  assert.equal(core.baseName(`${fits}.anim`), fits);
});

test('the module offers every function its header declares, and its statuses are the header\'s', async () => {
  const { createAnimjModule, wasmBinary } = await moduleFiles();
  const m = await createAnimjModule({ wasmBinary });
  const declared = headerFunctions();
  assert.ok(declared.length >= 30, `${declared.length} functions`);
  // The first and the last the header declares: the list is read whole.
  for (const name of ['animj_session_new', 'animj_facts', 'animj_too_long_text']) assert.ok(declared.includes(name), name);
  assert.deepEqual(declared.filter((name) => typeof m[`_${name}`] !== 'function'), []);
  assert.deepEqual({ ...STATUS }, headerStatuses());
});

test('the facts record: core.js reads each field at the offset the header gives it, which is where C lays it', () => {
  const { given, laidOut, end } = headerFacts();
  assert.deepEqual(given, { ...FACTS });
  assert.deepEqual(laidOut, Object.fromEntries(Object.entries(given).map(([name, [at]]) => [name, at])));
  assert.equal(Math.ceil(end / 8) * 8, FACTS_SIZE);
});

test('every sample movie: the facts read from the record are the probe\'s', () => {
  for (const { name, path, bytes } of sampleMovies()) {
    const run = spawnSync(probe, [path], { encoding: 'utf8' });
    const info = JSON.parse(run.stdout);
    const movie = core.open(bytes, path);
    try {
      if (!info.loaded) {
        assert.equal(movie.loadCode, info.load_code, name);
        assert.equal(movie.width, 0, name);
        continue;
      }
      const read = {
        width: movie.width, height: movie.height, planes: movie.planes, mode: movie.mode, viewModes: movie.viewModes,
        x: movie.pixelX, y: movie.pixelY, shape: movie.shapeSource, rate: movie.tickRate, rateSource: movie.rateSource,
        deltas: movie.deltas, frames: movie.frames, ticks: movie.totalTicks, fits: movie.timingFits, loadCode: movie.loadCode,
      };
      const probed = {
        width: info.width, height: info.height, planes: info.planes, mode: info.mode, viewModes: info.view_modes ?? 0,
        x: info.pixel_aspect.x, y: info.pixel_aspect.y, shape: info.pixel_aspect_source, rate: info.tick_rate,
        rateSource: info.tick_rate_source, deltas: info.deltas, frames: info.frames, ticks: info.total_ticks,
        fits: info.timing_fits, loadCode: 0,
      };
      assert.deepEqual(read, probed, name);
    } finally {
      movie.close();
    }
  }
});

test('a movie that announces 100 000 002 frames: its facts and timing, the frames it does not hold one tick each', () => {
  const [bouncing] = sampleMovies().filter((m) => m.name === 'bouncing.anim');
  const announced = 100_000_000;
  const movie = core.open(withAnnouncedSequence(bouncing.bytes, announced), 'announced.anim');
  const whole = core.open(bouncing.bytes, 'bouncing.anim');
  try {
    assert.equal(movie.status, STATUS.READY, movie.report);
    assert.equal(movie.frames, announced + 2);
    // The frames the file holds are bouncing.anim's, each later one a tick.
    for (let k = 1; k <= whole.frames + 1; k++) assert.equal(movie.startTick(k), whole.startTick(k), `frame ${k}`);
    const held = whole.totalTicks;
    assert.equal(movie.totalTicks, held + (movie.frames - whole.frames));
    assert.equal(movie.startTick(movie.frames), movie.totalTicks - 1);
    assert.equal(movie.frameAtTick(held + 1000), whole.frames + 1001);
    assert.equal(movie.frameAtTick(1e12), movie.frames);
    assert.equal(movie.startIn(movie.frames + 1, 50, 1000), Math.floor((2 * movie.totalTicks * 1000 + 50) / 100));
    assert.equal(movie.timingFits, true);
  } finally {
    movie.close();
    whole.close();
  }
});
