// What the page decides itself about a film's codec: the H.264 level a
// picture size takes, and the colour space written into a VP9 key frame
// that names none.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { avcBaselineCodec, markVp9Bt709 } from '../src/video.js';

test('Constrained Baseline H.264 at the least level that holds the picture at 60 frames a second', () => {
  const cases = [
    // width, height, codec string (macroblocks a frame, a second)
    [16, 16, 'avc1.42400a'],        // 1, 60: level 1
    [176, 144, 'avc1.42400c'],      // 99, 5 940: level 1.2 (level 1 takes 1 485 a second)
    [320, 200, 'avc1.424015'],      // 260, 15 600: level 2.1
    [321, 201, 'avc1.424015'],      // 273 (whole macroblocks), 16 380
    [640, 400, 'avc1.42401f'],      // 1 000, 60 000: level 3.1
    [1920, 1080, 'avc1.42402a'],    // 8 160, 489 600: level 4.2
    [8192, 4320, 'avc1.42403d'],    // 138 240, 8 294 400: level 6.1
    [16384, 16384, 'avc1.42403e'],  // more than any level: the last
  ];
  for (const [width, height, want] of cases) assert.equal(avcBaselineCodec(width, height), want, `${width} x ${height}`);
});

test('a VP9 key frame of profile 0 that names no colour space is marked BT.709; every other frame is left alone', () => {
  const cases = [
    // name, the frame's first bytes, what they become
    ['key frame, unknown, limited range', [0x82, 0x49, 0x83, 0x42, 0x00, 0x13], [0x82, 0x49, 0x83, 0x42, 0x40, 0x13]],
    ['key frame shown, error resilient', [0x83, 0x49, 0x83, 0x42, 0x1f, 0x00], [0x83, 0x49, 0x83, 0x42, 0x5f, 0x00]],
    ['key frame already BT.709', [0x82, 0x49, 0x83, 0x42, 0x40], [0x82, 0x49, 0x83, 0x42, 0x40]],
    ['key frame of BT.601', [0x82, 0x49, 0x83, 0x42, 0x20], [0x82, 0x49, 0x83, 0x42, 0x20]],
    ['inter frame', [0x86, 0x00, 0x40, 0x00, 0x00], [0x86, 0x00, 0x40, 0x00, 0x00]],
    ['profile 1 key frame', [0xa2, 0x49, 0x83, 0x42, 0x00], [0xa2, 0x49, 0x83, 0x42, 0x00]],
    ['an existing frame shown again', [0x88, 0x49, 0x83, 0x42, 0x00], [0x88, 0x49, 0x83, 0x42, 0x00]],
    ['no sync code', [0x82, 0x49, 0x83, 0x43, 0x00], [0x82, 0x49, 0x83, 0x43, 0x00]],
    ['cut short', [0x82, 0x49, 0x83, 0x42], [0x82, 0x49, 0x83, 0x42]],
  ];
  for (const [name, bytes, want] of cases) {
    const frame = Uint8Array.from(bytes);
    markVp9Bt709(frame);
    assert.deepEqual([...frame], want, name);
  }
});
