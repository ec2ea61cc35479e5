// What the page does to the module's pictures on their way into a GIF or
// a film: the stretch to the pixel shape and the display size a film
// carries (the module's sizes and map, applied here), the BT.709
// conversion, and the Duration added to a WebM's head.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { displaySize, pixelStretcher, stretchedSize } from '../src/shape.js';
import { rgbaToI420, webmHeadWithDuration } from '../src/video.js';
import { nodeCore } from './support.mjs';

// The sizes and the map are the module's: a started core lends them.
await nodeCore();

test('sizes at the pixel shape: the stretch rounded half up, the display size in its exact ratio', () => {
  const cases = [
    // width, height, x, y; stretched width and height; display width and height
    [320, 200, 10, 11, 320, 220, 320, 220],
    [320, 200, 11, 13, 320, 236, 264, 195],  // 236.36
    [640, 200, 11, 26, 640, 473, 616, 455],  // 472.73
    [320, 400, 22, 13, 542, 400, 528, 390],  // 541.54
    [5, 4, 3, 2, 8, 4, 15, 8],               // 7.5 goes up; 15 : 8 is the least
    [640, 400, 1, 2, 640, 800, 640, 800],
    [7, 5, 255, 1, 1785, 5, 1785, 5],
    [320, 256, 1, 1, 320, 256, 320, 256],
  ];
  for (const [width, height, x, y, ...want] of cases) {
    const stretched = stretchedSize(width, height, x, y);
    const display = displaySize(width, height, x, y);
    const name = `${width} x ${height} at ${x}:${y}`;
    assert.deepEqual([stretched.width, stretched.height, display.width, display.height], want, name);
    assert.equal(display.width * height * y, display.height * width * x, `${name}: the display's ratio`);
  }
});

test('nearest-neighbour stretch: each new pixel takes the one its centre falls in', () => {
  // 3 x 2 to 5 x 2 (5:3 pixels): columns 0 0 1 2 2 (centres 0.3, 0.9, 1.5,
  // 2.1, 2.7 in the old picture).
  const wide = pixelStretcher(3, 2, 5, 3);
  assert.deepEqual([wide.width, wide.height], [5, 2]);
  assert.deepEqual(Array.from(wide.stretch(Uint8Array.of(1, 2, 3, 4, 5, 6))), [1, 1, 2, 3, 3, 4, 4, 5, 6, 6]);
  // 2 x 3 to 2 x 4 (3:4 pixels): rows 0 1 1 2 (centres 0.375, 1.125,
  // 1.875, 2.625).
  const tall = pixelStretcher(2, 3, 3, 4);
  assert.deepEqual([tall.width, tall.height], [2, 4]);
  assert.deepEqual(Array.from(tall.stretch(Uint8Array.of(1, 2, 3, 4, 5, 6))), [1, 2, 3, 4, 3, 4, 5, 6]);
  const square = pixelStretcher(2, 2, 1, 1);
  const pixels = Uint8Array.of(1, 2, 3, 4);
  assert.equal(square.stretch(pixels), pixels);
});

test('BT.709 in limited range: the reference colours, and chroma of each 2 x 2 block', () => {
  const colours = [
    // R, G, B, then Y', Cb, Cr
    [0, 0, 0, 16, 128, 128],
    [255, 255, 255, 235, 128, 128],
    [255, 0, 0, 63, 102, 240],
    [0, 255, 0, 173, 42, 26],
    [0, 0, 255, 32, 240, 118],
  ];
  for (const [r, g, b, ...want] of colours) {
    assert.deepEqual(Array.from(rgbaToI420(Uint8Array.of(r, g, b, 255), 1, 1, new Uint8Array(3))), want, `${r} ${g} ${b}`);
  }
  // 3 x 1: two blocks, the second of one pixel; white and black average to
  // grey's chroma, the red pixel keeps its own.
  const row = Uint8Array.of(255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 0, 255);
  assert.deepEqual(Array.from(rgbaToI420(row, 3, 1, new Uint8Array(7))), [235, 16, 63, 128, 102, 128, 240]);
});

// An append-only WebM's head as mediabunny writes it: the EBML header, the
// Segment of unknown size, Info (TimecodeScale of 1 ms, then a MuxingApp),
// and the start of the first Cluster.
const EBML_HEADER = [0x1a, 0x45, 0xdf, 0xa3, 0x84, 0x42, 0x86, 0x81, 0x01];
const SEGMENT = [0x18, 0x53, 0x80, 0x67, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff];
const INFO_BODY = [0x2a, 0xd7, 0xb1, 0x83, 0x0f, 0x42, 0x40, 0x4d, 0x80, 0x81, 0x61];
const CLUSTER = [0x1f, 0x43, 0xb6, 0x75, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff];
const head = (info) => Uint8Array.from([...EBML_HEADER, ...SEGMENT, ...info, ...CLUSTER]);

test('WebM duration: added at the end of Info, its size grown to hold it', () => {
  const patched = webmHeadWithDuration(head([0x15, 0x49, 0xa9, 0x66, 0x80 | INFO_BODY.length, ...INFO_BODY]), 1_166_750_000);
  const duration = new Uint8Array(11);
  duration.set([0x44, 0x89, 0x88]);
  new DataView(duration.buffer).setFloat64(3, 1_166_750);  // ms
  assert.deepEqual(Array.from(patched),
                   [...EBML_HEADER, ...SEGMENT, 0x15, 0x49, 0xa9, 0x66, 0x80 | (INFO_BODY.length + 11),
                    ...INFO_BODY, ...duration, ...CLUSTER]);
});

test('WebM duration: nothing until Info is whole, and bytes not laid out as expected left alone', () => {
  const info = [0x15, 0x49, 0xa9, 0x66, 0x80 | INFO_BODY.length, ...INFO_BODY];
  const whole = head(info);
  assert.equal(webmHeadWithDuration(whole.subarray(0, EBML_HEADER.length + SEGMENT.length + 6), 1000), null);
  assert.equal(webmHeadWithDuration(whole.subarray(0, 3), 1000), null);
  const withDuration = head([0x15, 0x49, 0xa9, 0x66, 0x80 | (INFO_BODY.length + 11), ...INFO_BODY,
                             0x44, 0x89, 0x88, 0, 0, 0, 0, 0, 0, 0, 0]);
  const tracksFirst = head([0x16, 0x54, 0xae, 0x6b, 0x80]);
  for (const bytes of [withDuration, tracksFirst, Uint8Array.of(0x1f, 0x43, 0xb6, 0x75, 0x80)]) {
    assert.equal(webmHeadWithDuration(bytes, 1000), bytes);
  }
});
