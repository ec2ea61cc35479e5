// The picture at its pixel shape, x : y (the width and height of one pixel,
// in lowest terms, as the module gives them), for the outputs whose
// players take every pixel as square (the GIF), and the display size that
// the films carry beside their square-pixel frames. The sizes and the
// nearest-neighbour map are the module's (src/facts/shown_size.h), the same
// the film maker stretches by: a started core lends them (core.js calls
// useCoreShapes), and the rest here only applies them.

let shapes = null;

export function useCoreShapes(core) {
  shapes = core;
}

function core() {
  if (!shapes) throw new Error('shape.js: no core has been started');
  return shapes;
}

// The picture stretched along the side that grows, rounded half up.
export function stretchedSize(width, height, x, y) {
  return core().shownSize(width, height, x, y);
}

// The size a film is to be shown at, in exactly the ratio width * x :
// height * y, within the stretched size.
export function displaySize(width, height, x, y) {
  return core().displaySize(width, height, x, y);
}

// For each of `to` output columns (or rows), the source one of `from`.
function nearest(from, to) {
  const map = new Uint32Array(to);
  for (let i = 0; i < to; i++) map[i] = core().nearest(i, to, from);
  return map;
}

// Nearest-neighbour stretching of a picture of one byte a pixel (a GIF's
// colour indices) from width x height to the stretched size; returns
// { width, height, stretch(pixels) }, whose result is a buffer of its own
// reused from call to call.
export function pixelStretcher(width, height, x, y) {
  const size = stretchedSize(width, height, x, y);
  if (size.width === width && size.height === height) return { ...size, stretch: (pixels) => pixels };
  const columns = nearest(width, size.width);
  const rows = nearest(height, size.height);
  const out = new Uint8Array(size.width * size.height);
  return {
    ...size,
    stretch(pixels) {
      for (let row = 0, at = 0; row < size.height; row++) {
        const from = rows[row] * width;
        for (let column = 0; column < size.width; column++) out[at++] = pixels[from + columns[column]];
      }
      return out;
    },
  };
}
