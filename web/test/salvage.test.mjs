// The module's salvage under node against the native salvage program: for
// the examples cut at every 1/8 of their length and with damaged bytes
// inside, the same text before the question (the summary and what is
// recovered and what is lost, or that nothing can be recovered and why),
// and every frame and the listing byte for byte, with their CRCs.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { STATUS } from '../src/core.js';
import { crc32 } from './crc32.mjs';
import { inTempDir, nodeCore, runSalvage, sampleMovies, writeMovie } from './support.mjs';

const core = await nodeCore();
const examples = sampleMovies().filter((m) => m.path.includes('/examples/'));

// Cut at every 1/8, and copies damaged where the layout breaks: the
// second delta's ANHD made "XNHD", the ANSQ's id made "XNSQ", and the
// size of the middle delta's FORM made far too large.
function damagedCopies() {
  const copies = [];
  for (const movie of examples) {
    for (let i = 0; i < 8; i++) {
      const size = Math.floor((movie.bytes.length * i) / 8);
      copies.push({ name: `${movie.name}-cut-${size}`, bytes: movie.bytes.subarray(0, size) });
    }
    const anhd = [];
    for (let at = movie.bytes.indexOf('ANHD'); at >= 0; at = movie.bytes.indexOf('ANHD', at + 4)) anhd.push(at);
    assert.ok(anhd.length >= 2, movie.name);
    const damaged = (what, change) => {
      const bytes = Buffer.from(movie.bytes);
      change(bytes);
      copies.push({ name: `${movie.name}-${what}`, bytes });
    };
    damaged('anhd', (bytes) => bytes.write('X', anhd[1], 'latin1'));
    damaged('ansq', (bytes) => bytes.write('X', movie.bytes.lastIndexOf('ANSQ'), 'latin1'));
    // The delta's FORM header is the 12 bytes before its ANHD.
    damaged('form-size', (bytes) => bytes.writeUInt32BE(0x7ffffff0, anhd[anhd.length >> 1] - 8));
  }
  return copies;
}

// The module's salvage of `bytes` against the program's run of the same
// file: 'recovered', 'nothing' (nothing could be recovered) or 'whole' (the
// damage left the movie loadable).
function expectSameAsSalvage(name, bytes) {
  return inTempDir((dir) => {
    const path = writeMovie(dir, name, bytes);
    const run = runSalvage(path, dir);
    const loaded = core.open(bytes, path);
    const movie = core.openSalvaged(bytes, path);
    try {
      if (run.status !== 0) {
        assert.equal(movie.status, STATUS.NOT_RECOVERED, name);
        assert.equal(movie.text, run.output, name);
        assert.equal(movie.report, movie.text, name);
        assert.notEqual(movie.salvageReason, '', name);
        assert.equal(run.output, `\nNothing can be recovered from ${path}:\n${movie.salvageReason}\n`, name);
        assert.equal(movie.salvageLines, '', name);
        assert.equal(movie.frames, 0, name);
        assert.equal(movie.next(), false, name);
        return 'nothing';
      }
      assert.equal(movie.status, STATUS.READY, name);
      assert.equal(movie.salvageReason, '', name);
      assert.equal(run.output.slice(0, movie.text.length), movie.text, name);
      assert.match(run.output.slice(movie.text.length), new RegExp(`^\\nAbout to create ${movie.frames} BMP files\\.`));
      // The salvage's own lines close the text; a movie that loads has none.
      assert.ok(movie.text.endsWith(movie.salvageLines), name);
      assert.equal(movie.salvageLines === '', loaded.status === STATUS.READY, name);
      assert.equal(movie.loadCode, loaded.loadCode, name);
      assert.equal(movie.detail, loaded.detail, name);
      while (movie.next()) {
        const k = movie.frame;
        const want = run.file(core.frameName('out', k));
        assert.ok(Buffer.from(movie.bmp()).equals(want), `${name}: frame ${k}`);
        assert.equal(movie.bmpCrc32(), crc32(want), `${name}: frame ${k}'s CRC`);
      }
      assert.equal(movie.frame, movie.frames, name);
      const listing = movie.listing();
      const want = run.file(core.listingName('out'));
      assert.ok(Buffer.from(listing.bytes).equals(want), `${name}: the listing`);
      assert.equal(listing.crc32, crc32(want), `${name}: the listing's CRC`);
      return movie.salvageLines === '' ? 'whole' : 'recovered';
    } finally {
      movie.close();
      loaded.close();
    }
  });
}

test('damaged examples: the salvage program\'s text, frames and listing', async () => {
  const seen = { recovered: 0, nothing: 0, whole: 0 };
  for (const copy of damagedCopies()) seen[await expectSameAsSalvage(copy.name, copy.bytes)]++;
  // Every cut past the first picture and every damaged copy is recovered
  // (the cut at 1/8 holds the picture's start); the cut at 0 is not.
  assert.deepEqual(seen, { recovered: 3 * 10, nothing: 3, whole: 0 });
});

test('hamsweep.anim cut at byte 50 000: its three frames, and the lines of what is recovered and lost', async () => {
  const [hamsweep] = examples.filter((m) => m.name === 'hamsweep.anim');
  const cut = hamsweep.bytes.subarray(0, 50000);
  assert.equal(await expectSameAsSalvage('half.anim', cut), 'recovered');
  const movie = core.openSalvaged(cut, 'half.anim');
  try {
    assert.equal(movie.frames, 3);
    assert.match(movie.salvageLines, /^The movie is damaged from byte \d+ \(the file ends at byte 50000, /);
    assert.match(movie.salvageLines, /\nThe ANSQ chunk is lost: order and timing are taken from the stored deltas, each once\.\n$/);
  } finally {
    movie.close();
  }
});

test('a whole movie through the salvage: the converter\'s summary and frames, with no salvage lines', async () => {
  for (const movie of examples) assert.equal(await expectSameAsSalvage(movie.name, movie.bytes), 'whole', movie.name);
});
