// An animated GIF written as a stream with gifenc: one image a frame, each
// with its own colour table. A frame of at most 256 colours (every indexed
// and Extra Halfbright picture) keeps its colours exactly; a HAM frame of
// more is reduced to 256 by gifenc's quantizer. A GIF has no pixel shape
// that browsers apply, so each picture is stretched to its shape by nearest
// neighbour (shape.js); the delays are the module's.
import { GIFEncoder, applyPalette, quantize } from 'gifenc';

import { pixelStretcher } from './shape.js';

// The frame's colours as a table and an index per pixel, or null when it
// has more than 256.
function exactPalette(rgba) {
  const pixels = rgba.length / 4;
  const index = new Uint8Array(pixels);
  const slots = new Map();
  const palette = [];
  let last = -1;
  let lastSlot = 0;
  for (let i = 0, p = 0; i < pixels; i++, p += 4) {
    const colour = (rgba[p] << 16) | (rgba[p + 1] << 8) | rgba[p + 2];
    if (colour !== last) {
      let slot = slots.get(colour);
      if (slot === undefined) {
        if (palette.length === 256) return null;
        slot = palette.length;
        slots.set(colour, slot);
        palette.push([rgba[p], rgba[p + 1], rgba[p + 2]]);
      }
      last = colour;
      lastSlot = slot;
    }
    index[i] = lastSlot;
  }
  // A colour table has at least two entries.
  if (palette.length === 1) palette.push([0, 0, 0]);
  return { palette, index };
}

function reducedPalette(rgba) {
  const palette = quantize(rgba, 256, { format: 'rgb565' });
  return { palette, index: applyPalette(rgba, palette, 'rgb565') };
}

// `emit(bytes)` receives the file in order; each piece is a view of the
// encoder's buffer, valid only during the call. The pictures are width x
// height pixels of shape x : y.
export function createGifWriter(emit, { width, height, x, y }) {
  const gif = GIFEncoder();
  const stretcher = pixelStretcher(width, height, x, y);
  return {
    // `rgba`: the frame's pixels, rows top first; `delay` in hundredths.
    addFrame(rgba, delay) {
      const { palette, index } = exactPalette(rgba) ?? reducedPalette(rgba);
      gif.writeFrame(stretcher.stretch(index), stretcher.width, stretcher.height,
                     { palette, delay: delay * 10, repeat: 0 });
      emit(gif.bytesView());
      gif.stream.reset();
    },
    finish() {
      gif.finish();
      emit(gif.bytesView());
      gif.stream.reset();
    },
  };
}
