// Row renderer: one picture row of `front` into 8-bit red, green and blue
// rows, one byte per pixel, in a scratch block (RowScratch):
//
//   quarter 0   the work area: the row's eight plane rows (the planes the
//               picture lacks zero), later its pixel values
//   quarter 1   red      quarter 2   green      quarter 3   blue, which
//               first receives all 8 x row_bytes pixel values
//
// The values come from planes_to_values and their colours from the frame
// run's tables (make_pixel_colours, indexed_colour, ham_colour), built
// afresh for each row; each colour word is then taken apart into the three
// rows.
// The program has no such renderer (the frame run renders through
// frame_render, straight into the BMP rows); only the tests build this.
#include "support/row_renderer.h"

#include <cstring>

#include "output/colouring.h"
#include "output/scalar_plane_conversion.h"

void planes_to_pixels(const std::uint8_t* source, int plane_step, std::uint8_t* out, int out_step) {
  const std::uint64_t values = column_pixel_values(
      [&](std::size_t k) { return source[static_cast<std::ptrdiff_t>(k) * plane_step]; });
  for (int m = 0; m < 8; ++m) out[m * out_step] = static_cast<std::uint8_t>(values >> (8 * m));
}

void set_up_scratch(Movie& movie, RowScratch& scratch) {
  movie.row_bytes = row_bytes_for_width(movie.bmhd.w);
  const auto quarter = 8 * static_cast<std::size_t>(movie.row_bytes);
  scratch.block.assign(4 * quarter, 0);
  scratch.red = scratch.block.data() + quarter;
  scratch.green = scratch.block.data() + 2 * quarter;
  scratch.blue = scratch.block.data() + 3 * quarter;
}

namespace {

// Pixel x's colour word into the red, green and blue rows.
void store_components(RowScratch& scratch, std::size_t x, std::uint32_t colour) {
  scratch.red[x] = static_cast<std::uint8_t>(colour >> 16);
  scratch.green[x] = static_cast<std::uint8_t>(colour >> 8);
  scratch.blue[x] = static_cast<std::uint8_t>(colour);
}

}  // namespace

void render_ham_row(const Movie& movie, RowScratch& scratch) {
  const PixelColours colours = make_pixel_colours(movie);
  const std::uint8_t* values = scratch.block.data();
  std::uint32_t colour = 0;  // the previous colour starts black on every row
  for (std::size_t x = 0; x < movie.bmhd.w; ++x) {
    colour = ham_colour(colours, colour, values[x]);
    store_components(scratch, x, colour);
  }
}

void render_row(const Movie& movie, RowScratch& scratch, std::int32_t row) {
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  const std::size_t planes = movie.bmhd.nPlanes;
  std::uint8_t* work = scratch.block.data();
  if (planes > 0) {
    std::memcpy(work, movie.front.data() + static_cast<std::size_t>(row) * planes * row_bytes, planes * row_bytes);
  }
  std::memset(work + planes * row_bytes, 0, (8 - planes) * row_bytes);
  const std::uint8_t* plane_rows[8];
  for (std::size_t k = 0; k < 8; ++k) plane_rows[k] = work + k * row_bytes;
  planes_to_values(plane_rows, 0, row_bytes, row_bytes, scratch.blue);
  std::memcpy(work, scratch.blue, movie.bmhd.w);
  if ((movie.view_modes & MODE_HAM) != 0) {
    render_ham_row(movie, scratch);
    return;
  }
  const PixelColours colours = make_pixel_colours(movie);
  for (std::size_t x = 0; x < movie.bmhd.w; ++x) store_components(scratch, x, indexed_colour(colours, work[x]));
}
