// Row renderer: one picture row of `front` into 8-bit red, green and blue
// rows, one byte per pixel, in the Movie's scratch block:
//
//   quarter 0   the work area: the row's eight plane rows (the planes the
//               picture lacks zero), later its pixel values
//   quarter 1   red      quarter 2   green      quarter 3   blue, which
//               first receives all 8 x row_bytes pixel values
//
// The frame run renders through frame_render instead, straight into the
// BMP rows; this form serves callers that want the three component rows.
#include "output/row_renderer.h"

#include <algorithm>
#include <cstring>

void planes_to_pixels(const std::uint8_t* source, int plane_step, std::uint8_t* out, int out_step) {
  const std::uint64_t values = column_pixel_values(
      [&](std::size_t k) { return source[static_cast<std::ptrdiff_t>(k) * plane_step]; });
  for (int m = 0; m < 8; ++m) out[m * out_step] = static_cast<std::uint8_t>(values >> (8 * m));
}

namespace {

// Entry v's colour, black for a value the palette lacks.
void palette_colour(const Movie& movie, unsigned v, std::uint8_t rgb[3]) {
  if (v < static_cast<unsigned>(std::max(movie.palette_count, 0))) {
    std::memcpy(rgb, movie.palette.data() + 3 * v, 3);
  } else {
    rgb[0] = rgb[1] = rgb[2] = 0;
  }
}

}  // namespace

void render_ham_row(Movie& movie) {
  const int data_bits = movie.bmhd.nPlanes <= 6 ? 4 : 6;
  const unsigned mask = (1u << data_bits) - 1;
  const std::uint8_t* values = movie.scratch.data();
  std::uint8_t rgb[3] = {0, 0, 0};  // the previous colour starts black on every row
  for (std::size_t x = 0; x < movie.bmhd.w; ++x) {
    const unsigned v = values[x];
    const unsigned d = v & mask;
    const unsigned t = d << (8 - data_bits);
    const auto s = static_cast<std::uint8_t>(t | (t >> data_bits));
    switch (v >> data_bits) {
      case 0: palette_colour(movie, d, rgb); break;
      case 1: rgb[2] = s; break;
      case 2: rgb[0] = s; break;
      default: rgb[1] = s; break;
    }
    movie.red[x] = rgb[0];
    movie.green[x] = rgb[1];
    movie.blue[x] = rgb[2];
  }
}

void render_row(Movie& movie, std::int32_t row) {
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  const std::size_t planes = movie.bmhd.nPlanes;
  std::uint8_t* work = movie.scratch.data();
  if (planes > 0) {
    std::memcpy(work, movie.front.data() + static_cast<std::size_t>(row) * planes * row_bytes, planes * row_bytes);
  }
  std::memset(work + planes * row_bytes, 0, (8 - planes) * row_bytes);
  for (std::size_t i = 0; i < row_bytes; ++i) {
    planes_to_pixels(work + i, movie.row_bytes, movie.blue + 8 * i, 1);
  }
  std::memcpy(work, movie.blue, movie.bmhd.w);
  if ((movie.view_modes & MODE_HAM) != 0) {
    render_ham_row(movie);
    return;
  }
  std::uint8_t rgb[3];
  for (std::size_t x = 0; x < movie.bmhd.w; ++x) {
    palette_colour(movie, work[x], rgb);
    movie.red[x] = rgb[0];
    movie.green[x] = rgb[1];
    movie.blue[x] = rgb[2];
  }
}
