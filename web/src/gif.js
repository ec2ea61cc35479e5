// An animated GIF written as a stream with gifenc. The first frame is a
// whole picture; each frame after it is only the rectangle of what changed
// from the frame before, laid over it (disposal 1, "leave in place"), with
// the pixels in that rectangle that did not change transparent where a
// colour slot is left for that. A frame that changes nothing is one
// transparent pixel that holds its delay.
//
// Colours: a rectangle of at most 255 colours (256 when no slot is needed
// for transparency) keeps them exactly, as every indexed and Extra
// Halfbright picture has; a HAM rectangle of more is reduced to 256 by
// gifenc's quantizer, its unchanged pixels then drawn as well. A GIF has no
// pixel shape that browsers apply, so each picture is stretched to its
// shape by nearest neighbour (shape.js); the delays are the module's.
import { GIFEncoder, applyPalette, quantize } from 'gifenc';

import { pixelStretcher } from './shape.js';

// The colours of the pixels `at` marks (all when null) of a frame, as a
// table and an index per pixel (`skip`, given, for the others), or null
// when they are more than `most`.
function exactPalette(rgba, marked, skip, most) {
  const pixels = rgba.length / 4;
  const index = new Uint8Array(pixels);
  const slots = new Map();
  const palette = [];
  let last = -1;
  let lastSlot = 0;
  for (let i = 0, p = 0; i < pixels; i++, p += 4) {
    if (marked && !marked[i]) {
      index[i] = skip;
      continue;
    }
    const colour = (rgba[p] << 16) | (rgba[p + 1] << 8) | rgba[p + 2];
    if (colour !== last) {
      let slot = slots.get(colour);
      if (slot === undefined) {
        if (palette.length === most) return null;
        slot = palette.length;
        slots.set(colour, slot);
        palette.push([rgba[p], rgba[p + 1], rgba[p + 2]]);
      }
      last = colour;
      lastSlot = slot;
    }
    index[i] = lastSlot;
  }
  return { palette, index };
}

function reducedPalette(rgba) {
  const palette = quantize(rgba, 256, { format: 'rgb565' });
  return { palette, index: applyPalette(rgba, palette, 'rgb565') };
}

// A colour table has at least two entries; `transparent` is given its own.
function tableOf(palette, transparent) {
  const table = palette.slice();
  if (transparent !== null) table[transparent] = [0, 0, 0];
  while (table.length < 2) table.push([0, 0, 0]);
  return table;
}

// The smallest rectangle of `index` (width columns) holding a value other
// than `skip`: { x, y, w, h }, or null when there is none.
function boundsOf(index, width, height, skip) {
  let top = -1;
  let bottom = -1;
  let left = width;
  let right = -1;
  for (let y = 0, at = 0; y < height; y++) {
    let rowLeft = -1;
    let rowRight = -1;
    for (let x = 0; x < width; x++, at++) {
      if (index[at] !== skip) {
        if (rowLeft < 0) rowLeft = x;
        rowRight = x;
      }
    }
    if (rowLeft < 0) continue;
    if (top < 0) top = y;
    bottom = y;
    left = Math.min(left, rowLeft);
    right = Math.max(right, rowRight);
  }
  return top < 0 ? null : { x: left, y: top, w: right - left + 1, h: bottom - top + 1 };
}

function cropped(index, width, { x, y, w, h }) {
  const out = new Uint8Array(w * h);
  for (let row = 0; row < h; row++) out.set(index.subarray((y + row) * width + x, (y + row) * width + x + w), row * w);
  return out;
}

// gifenc writes every image at 0, 0. A frame after the first begins with
// its graphic control extension (8 bytes), then the image descriptor
// (0x2C, then left and top, little-endian): those are set here.
function placed(bytes, x, y) {
  if (bytes[0] !== 0x21 || bytes[1] !== 0xf9 || bytes[8] !== 0x2c) throw new Error('the GIF encoder wrote an unexpected frame');
  bytes[9] = x & 0xff;
  bytes[10] = x >> 8;
  bytes[11] = y & 0xff;
  bytes[12] = y >> 8;
  return bytes;
}

// `emit(bytes)` receives the file in order; each piece is a view of the
// encoder's buffer, valid only during the call. The pictures are width x
// height pixels of shape x : y.
export function createGifWriter(emit, { width, height, x, y }) {
  const gif = GIFEncoder();
  const stretcher = pixelStretcher(width, height, x, y);
  const { width: outWidth, height: outHeight } = stretcher;
  let previous = null;  // the frame before, as 32-bit pixels
  const changed = new Uint8Array(width * height);

  function write(index, palette, delay, { bounds = null, transparent = null } = {}) {
    const options = { palette: tableOf(palette, transparent), delay: delay * 10, repeat: 0, dispose: 1 };
    if (transparent !== null) Object.assign(options, { transparent: true, transparentIndex: transparent });
    if (!bounds) {
      gif.writeFrame(index, outWidth, outHeight, options);
      emit(gif.bytesView());
    } else {
      gif.writeFrame(cropped(index, outWidth, bounds), bounds.w, bounds.h, options);
      emit(placed(gif.bytesView(), bounds.x, bounds.y));
    }
    gif.stream.reset();
  }

  return {
    // `rgba`: the frame's pixels, rows top first; `delay` in hundredths.
    addFrame(rgba, delay) {
      const pixels = new Uint32Array(rgba.buffer, rgba.byteOffset, rgba.length / 4);
      if (!previous) {
        const { palette, index } = exactPalette(rgba, null, 0, 256) ?? reducedPalette(rgba);
        write(stretcher.stretch(index), palette, delay);
        previous = pixels.slice();
        return;
      }
      let any = false;
      for (let i = 0; i < pixels.length; i++) {
        changed[i] = pixels[i] !== previous[i] ? 1 : 0;
        any ||= changed[i] === 1;
      }
      previous.set(pixels);
      if (!any) {
        write(new Uint8Array(1), [[0, 0, 0]], delay, { bounds: { x: 0, y: 0, w: 1, h: 1 }, transparent: 0 });
        return;
      }
      // The changed pixels' colours, with the last slot for the rest.
      const exact = exactPalette(rgba, changed, 255, 255);
      if (exact) {
        const transparent = exact.palette.length;
        const index = stretcher.stretch(exact.index);
        const bounds = boundsOf(index, outWidth, outHeight, 255) ?? { x: 0, y: 0, w: 1, h: 1 };
        for (let i = 0; i < index.length; i++) if (index[i] === 255) index[i] = transparent;
        write(index, exact.palette, delay, { bounds, transparent });
        return;
      }
      // Too many colours to leave one for the rest: the rectangle of the
      // changes drawn whole.
      const marks = stretcher.stretch(changed);
      const bounds = boundsOf(marks, outWidth, outHeight, 0) ?? { x: 0, y: 0, w: 1, h: 1 };
      const { palette, index } = exactPalette(rgba, null, 0, 256) ?? reducedPalette(rgba);
      write(stretcher.stretch(index), palette, delay, { bounds });
    },
    finish() {
      gif.finish();
      emit(gif.bytesView());
      gif.stream.reset();
    },
  };
}
