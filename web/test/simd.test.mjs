// The converter's module with WebAssembly's vectors (animj_web_simd.wasm)
// against the one without (animj_web.wasm, which the other tests hold to
// the program): every frame's BMP file and CRC the same, byte for byte, on
// the sample movies and on pictures of random planes of several widths.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { startCore } from '../src/core.js';
import { hasSimd } from '../src/simd.js';
import { iffChunk, iffForm, moduleDir, moduleFiles, sampleMovies } from './support.mjs';

const { createAnimjModule, wasmBinary } = await moduleFiles();
const scalar = await startCore(createAnimjModule, wasmBinary);
const vector = await startCore(createAnimjModule, readFileSync(join(moduleDir, 'animj_web_simd.wasm')));

const be16 = (value) => Buffer.from([(value >> 8) & 0xff, value & 0xff]);

// A picture of w x h in eight planes of random bytes (a plain body) and a
// palette of 256 colours, then a delta that changes nothing.
function randomPlanesMovie(w, h, seed) {
  let state = seed;
  const random = () => {
    state = (state * 1103515245 + 12345) >>> 0;
    return state >>> 24;
  };
  const bmhd = Buffer.concat([be16(w), be16(h), be16(0), be16(0), Buffer.from([8, 0, 0, 0]), be16(0),
                              Buffer.from([1, 1]), be16(w), be16(h)]);
  const palette = Buffer.from(Array.from({ length: 768 }, (_, i) => (i * 37) & 0xff));
  const body = Buffer.from(Array.from({ length: Math.ceil(w / 16) * 2 * 8 * h }, random));
  const picture = iffForm('ILBM', [iffChunk('BMHD', bmhd), iffChunk('CMAP', palette), iffChunk('BODY', body)]);
  const anhd = Buffer.alloc(40);
  anhd[0] = 'J'.charCodeAt(0);
  anhd[17] = 1;
  const delta = iffForm('ILBM', [iffChunk('ANHD', anhd), iffChunk('DLTA', be16(0))]);
  return iffForm('ANIM', [picture, delta, iffChunk('ANSQ', Buffer.concat([be16(0), be16(1), be16(0), be16(1)]))]);
}

// Each frame's BMP file and CRC from `core`, or the opening's status.
function framesOf(core, bytes, name) {
  const movie = core.open(bytes, name);
  if (!movie.next) return { status: movie.status };
  const frames = [];
  try {
    while (movie.next()) frames.push({ bmp: Buffer.from(movie.bmp()), crc: movie.bmpCrc32() });
  } finally {
    movie.close();
  }
  return { frames };
}

test('this engine runs the vector module', () => {
  assert.equal(hasSimd(), true);
});

test('the vector module makes the frames the scalar one makes', () => {
  const movies = sampleMovies().map(({ name, bytes }) => ({ name, bytes }));
  // 16 columns and more take the vector path; widths whose columns are not
  // a whole number of its steps end with an overlapping step.
  for (const w of [128, 200, 256, 264, 640, 1000]) movies.push({ name: `random ${w}`, bytes: randomPlanesMovie(w, 3, w) });
  for (const { name, bytes } of movies) {
    assert.deepEqual(framesOf(vector, bytes, name), framesOf(scalar, bytes, name), name);
  }
});
