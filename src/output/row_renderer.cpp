// Row renderer: one picture row of `front` into 8-bit red, green and blue.
//
// The work happens in the Movie's scratch block, four quarters of
// 8 x row_bytes bytes: the work area (the row's eight plane rows, later its
// pixel values), then the red, green and blue rows. The blue row first
// receives all 8 x row_bytes pixel values of the plane conversion.
#include <algorithm>
#include <cstring>

#include "output/output.h"

void planes_to_pixels(const std::uint8_t* source, int plane_step, std::uint8_t* out,
                      int out_step) {
  std::uint32_t hi = 0;  // the column's left four pixels, leftmost in byte 3
  std::uint32_t lo = 0;  // its right four pixels
  for (int k = 0; k < 8; ++k) {
    const std::uint8_t b = source[k * plane_step];
    hi |= plane_nibble_tables[static_cast<std::size_t>(k)][b >> 4];
    lo |= plane_nibble_tables[static_cast<std::size_t>(k)][b & 15];
  }
  for (int m = 0; m < 4; ++m) {
    out[m * out_step] = static_cast<std::uint8_t>(hi >> (24 - 8 * m));
    out[(m + 4) * out_step] = static_cast<std::uint8_t>(lo >> (24 - 8 * m));
  }
}

void render_ham_row(Movie& movie) {
  const int data_bits = movie.bmhd.nPlanes <= 6 ? 4 : 6;
  const unsigned mask = (1u << data_bits) - 1;
  const std::uint8_t* values = movie.scratch.data();
  const std::uint8_t* palette = movie.palette.data();
  const unsigned count = static_cast<unsigned>(std::max(movie.palette_count, 0));
  std::uint8_t r = 0, g = 0, b = 0;  // the previous colour starts black on every row
  for (int x = 0; x < movie.bmhd.w; ++x) {
    const unsigned v = values[x];
    const unsigned d = v & mask;
    const unsigned t = d << (8 - data_bits);
    const auto s = static_cast<std::uint8_t>(t | (t >> data_bits));
    switch (v >> data_bits) {
      case 0:
        if (d < count) {
          r = palette[3 * d];
          g = palette[3 * d + 1];
          b = palette[3 * d + 2];
        } else {
          r = g = b = 0;
        }
        break;
      case 1: b = s; break;
      case 2: r = s; break;
      default: g = s; break;
    }
    movie.red[x] = r;
    movie.green[x] = g;
    movie.blue[x] = b;
  }
}

void render_row(Movie& movie, std::int32_t row) {
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  const std::size_t planes = movie.bmhd.nPlanes;
  std::uint8_t* work = movie.scratch.data();

  if (planes > 0) {
    std::memcpy(work, movie.front.data() + static_cast<std::size_t>(row) * planes * row_bytes,
                planes * row_bytes);
  }
  std::memset(work + planes * row_bytes, 0, (8 - planes) * row_bytes);
  for (std::size_t i = 0; i < row_bytes; ++i) {
    planes_to_pixels(work + i, movie.row_bytes, movie.blue + 8 * i, 1);
  }
  const std::size_t w = movie.bmhd.w;
  std::memcpy(work, movie.blue, w);

  if ((movie.view_modes & MODE_HAM) != 0) {
    render_ham_row(movie);
    return;
  }
  // A value with no palette entry is black.
  const std::uint8_t* palette = movie.palette.data();
  const std::int32_t count = movie.palette_count;
  for (std::size_t x = 0; x < w; ++x) {
    const std::uint8_t v = work[x];
    if (v < count) {
      const std::uint8_t* entry = palette + 3 * v;
      movie.red[x] = entry[0];
      movie.green[x] = entry[1];
      movie.blue[x] = entry[2];
    } else {
      movie.red[x] = movie.green[x] = movie.blue[x] = 0;
    }
  }
}
