// The picture at its pixel shape, x : y (the width and height of one pixel,
// in lowest terms, as the module gives them), for the outputs whose
// players take every pixel as square (the GIF), and the display size that
// the films carry beside their square-pixel frames.

// The picture stretched along the side that grows, rounded half up:
// x > y widens it (width * x / y), x < y heightens it (height * y / x).
export function stretchedSize(width, height, x, y) {
  if (x > y) return { width: Math.floor((2 * width * x + y) / (2 * y)), height };
  if (x < y) return { width, height: Math.floor((2 * height * y + x) / (2 * x)) };
  return { width, height };
}

// For each of `to` output columns (or rows), the source one of `from` its
// centre falls in: floor((i + 1/2) * from / to).
function nearest(from, to) {
  const map = new Uint32Array(to);
  for (let i = 0; i < to; i++) map[i] = Math.floor(((2 * i + 1) * from) / (2 * to));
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

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

// The size a film is to be shown at, in exactly the ratio width * x :
// height * y (so that the pixel aspect a muxer derives from it, against
// the coded size, is x : y): that ratio in lowest terms, times the largest
// whole factor (at least 1) that keeps it within the stretched size.
export function displaySize(width, height, x, y) {
  const g = gcd(width * x, height * y);
  const [across, down] = [(width * x) / g, (height * y) / g];
  const fit = stretchedSize(width, height, x, y);
  const factor = Math.max(1, Math.min(Math.floor(fit.width / across), Math.floor(fit.height / down)));
  return { width: across * factor, height: down * factor };
}
