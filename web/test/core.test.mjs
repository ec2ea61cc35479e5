// The WebAssembly core under node against the native program: for every
// example, fuzz seed and regression and for damaged copies of the
// examples, the same summary or the same four lines of a failed load, and
// every frame and the listing byte for byte.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NOT_LOADED, READY } from '../src/core.js';
import { crc32 } from '../src/zip.js';
import { inTempDir, nodeCore, runProgram, sampleMovies, writeMovie } from './support.mjs';

const core = await nodeCore();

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
        assert.equal(movie.status, NOT_LOADED, name);
        assert.equal(movie.text, run.output, name);
        assert.equal(movie.text.split('\n').length, 5, name);
        assert.equal(movie.next(), false);
        return 'failed';
      }
      assert.equal(movie.status, READY, name);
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
      assert.equal(listing, run.file(core.listingName('out')).toString('latin1'), name);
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
