// Row renderer: one picture row of `front` into 8-bit red, green and blue.
//
// The work happens in the Movie's scratch block, four quarters of
// 8 x row_bytes bytes: the work area (the row's eight plane rows, later its
// pixel values), then the red, green and blue rows. The blue row first
// receives all 8 x row_bytes pixel values of the plane conversion.
#include <algorithm>
#include <cstring>

#include "output/output_internal.h"

namespace {

// The eight pixel values of one byte column, leftmost in the lowest byte
// (the order they take in memory on a little-endian host).
// `plane_byte(k)` gives plane k's byte of the column.
template <typename PlaneByte>
inline std::uint64_t lookup_column(PlaneByte plane_byte) {
  std::uint32_t hi = 0;  // the column's left four pixels, leftmost in byte 3
  std::uint32_t lo = 0;  // its right four pixels
  for (std::size_t k = 0; k < 8; ++k) {
    const unsigned b = plane_byte(k) & 0xFFu;
    hi |= plane_nibble_tables[k][b >> 4];
    lo |= plane_nibble_tables[k][b & 15];
  }
  return std::uint64_t{__builtin_bswap32(lo)} << 32 | __builtin_bswap32(hi);
}

inline std::uint64_t column_pixels(const std::uint8_t* source, int plane_step) {
  return lookup_column([&](std::size_t k) { return source[static_cast<std::ptrdiff_t>(k) * plane_step]; });
}

// Eight byte columns at once, 64 pixel values to `out`: each plane's eight
// bytes are read as one word and taken apart in registers, which saves
// the single-byte reads.
inline void eight_columns_pixels(const std::uint8_t* source, std::size_t plane_step, std::uint8_t* out) {
  std::uint64_t planes[8];
  for (std::size_t k = 0; k < 8; ++k) std::memcpy(&planes[k], source + k * plane_step, 8);
  for (unsigned c = 0; c < 8; ++c) {
    const std::uint64_t pixels = lookup_column([&](std::size_t k) { return static_cast<unsigned>(planes[k] >> (8 * c)); });
    std::memcpy(out + 8 * c, &pixels, 8);
  }
}

// The three colour rows, held in locals: a store through a byte pointer
// could change any field of the Movie as far as the compiler knows, so the
// loops must not reach the rows through it.
struct ColourRows {
  std::uint8_t* __restrict red;
  std::uint8_t* __restrict green;
  std::uint8_t* __restrict blue;

  void store(std::size_t x, std::uint32_t colour) const {
    red[x] = static_cast<std::uint8_t>(colour);
    green[x] = static_cast<std::uint8_t>(colour >> 8);
    blue[x] = static_cast<std::uint8_t>(colour >> 16);
  }
};

}  // namespace

void planes_to_pixels(const std::uint8_t* source, int plane_step, std::uint8_t* out,
                      int out_step) {
  const std::uint64_t pixels = column_pixels(source, plane_step);
  for (int m = 0; m < 8; ++m) out[m * out_step] = static_cast<std::uint8_t>(pixels >> (8 * m));
}

ColourTable build_colour_lookup(const Movie& movie) {
  ColourTable colours{};
  const std::size_t count =
      std::min<std::size_t>(colours.size(), static_cast<std::size_t>(std::max(movie.palette_count, 0)));
  for (std::size_t v = 0; v < count; ++v) {
    const std::uint8_t* entry = movie.palette.data() + 3 * v;
    colours[v] = std::uint32_t{entry[0]} | std::uint32_t{entry[1]} << 8 | std::uint32_t{entry[2]} << 16;
  }
  return colours;
}

namespace {

void render_ham_pixels(Movie& movie, const ColourTable& table) {
  const int data_bits = movie.bmhd.nPlanes <= 6 ? 4 : 6;
  const unsigned mask = (1u << data_bits) - 1;
  const std::uint8_t* __restrict values = movie.scratch.data();
  const std::uint32_t* __restrict colours = table.data();
  const ColourRows rows{movie.red, movie.green, movie.blue};
  const std::size_t w = movie.bmhd.w;
  std::uint32_t colour = 0;  // the previous colour starts black on every row
  for (std::size_t x = 0; x < w; ++x) {
    const unsigned v = values[x];
    const unsigned d = v & mask;
    const unsigned t = d << (8 - data_bits);
    const std::uint32_t s = (t | (t >> data_bits)) & 0xFF;
    switch (v >> data_bits) {
      case 0: colour = colours[d]; break;
      case 1: colour = (colour & 0x00FFFF) | s << 16; break;  // blue
      case 2: colour = (colour & 0xFFFF00) | s; break;        // red
      default: colour = (colour & 0xFF00FF) | s << 8; break;  // green
    }
    rows.store(x, colour);
  }
}

}  // namespace

void render_ham_row(Movie& movie) { render_ham_pixels(movie, build_colour_lookup(movie)); }

void render_row(Movie& movie, std::int32_t row) {
  render_row_columns(movie, build_colour_lookup(movie), row, 0, static_cast<std::size_t>(movie.row_bytes));
}

void planes_to_pixel_row(const std::uint8_t* planes, std::size_t row_bytes, std::size_t first_column,
                         std::size_t end_column, std::uint8_t* out) {
  std::size_t i = first_column;
  for (; i + 8 <= end_column; i += 8) eight_columns_pixels(planes + i, row_bytes, out + 8 * i);
  for (; i < end_column; ++i) {
    const std::uint64_t pixels = column_pixels(planes + i, static_cast<int>(row_bytes));
    std::memcpy(out + 8 * i, &pixels, 8);
  }
}

PixelSpan render_row_columns(Movie& movie, const ColourTable& table, std::int32_t row, std::size_t first_column,
                             std::size_t end_column) {
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  const std::size_t planes = movie.bmhd.nPlanes;
  const std::size_t w = movie.bmhd.w;
  const bool ham = (movie.view_modes & MODE_HAM) != 0;
  if (ham) {
    first_column = 0;
    end_column = row_bytes;
  }
  std::uint8_t* __restrict work = movie.scratch.data();
  const ColourRows rows{movie.red, movie.green, movie.blue};

  // Eight plane rows in the work area, the missing planes zero. Only the
  // columns asked for are read later, so one copy from the first plane's
  // first column to the last plane's last column serves (the bytes between
  // are other columns), and likewise one fill for the missing planes.
  if (planes > 0) {
    const std::size_t start = static_cast<std::size_t>(row) * planes * row_bytes + first_column;
    std::memcpy(work + first_column, movie.front.data() + start, (planes - 1) * row_bytes + end_column - first_column);
  }
  if (planes < 8) {
    std::memset(work + planes * row_bytes + first_column, 0, (7 - planes) * row_bytes + end_column - first_column);
  }
  // The columns' pixel values into the blue row, then those below w to the
  // work area.
  planes_to_pixel_row(work, row_bytes, first_column, end_column, rows.blue);
  const std::size_t first = 8 * first_column;
  const std::size_t end = std::min(w, 8 * end_column);
  if (first >= end) return {0, 0};
  std::memcpy(work + first, rows.blue + first, end - first);

  if (ham) {
    render_ham_pixels(movie, table);
    return {0, w};
  }
  // Indexed colour, four pixels at a time: their colours are gathered into
  // one word per component row.
  const std::uint32_t* __restrict colours = table.data();
  std::size_t x = first;
  for (; x + 4 <= end; x += 4) {
    std::uint32_t values;
    std::memcpy(&values, work + x, 4);
    const std::uint32_t c0 = colours[values & 0xFF], c1 = colours[values >> 8 & 0xFF],
                        c2 = colours[values >> 16 & 0xFF], c3 = colours[values >> 24];
    const std::uint32_t r = (c0 & 0xFF) | (c1 & 0xFF) << 8 | (c2 & 0xFF) << 16 | c3 << 24;
    const std::uint32_t g = (c0 >> 8 & 0xFF) | (c1 & 0xFF00) | (c2 << 8 & 0xFF0000) | (c3 << 16 & 0xFF000000);
    const std::uint32_t b = (c0 >> 16 & 0xFF) | (c1 >> 8 & 0xFF00) | (c2 & 0xFF0000) | (c3 << 8 & 0xFF000000);
    std::memcpy(rows.red + x, &r, 4);
    std::memcpy(rows.green + x, &g, 4);
    std::memcpy(rows.blue + x, &b, 4);
  }
  for (; x < end; ++x) rows.store(x, colours[work[x]]);
  return {first, end};
}
