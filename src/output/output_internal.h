// What the frame output's components share among themselves and with the
// tests, fuzzers and benchmarks; the program's other parts use the
// components' own headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "output/bmp_writer.h"
#include "output/row_renderer.h"

// The colours of the first palette_count palette entries.
ColourTable build_colour_lookup(const Movie& movie);

// The pixel values of byte columns first_column to end_column - 1 of a
// row's eight plane rows (plane k at planes + k * row_bytes), eight per
// column, to out + 8 x first_column onward.
void planes_to_pixel_row(const std::uint8_t* planes, std::size_t row_bytes, std::size_t first_column,
                         std::size_t end_column, std::uint8_t* out);

// The pixels [first, end) of a row that a render coloured.
struct PixelSpan {
  std::size_t first, end;
};

// render_row for the byte columns first_column to end_column - 1 only:
// their pixels, 8 x first_column up to 8 x end_column (and below w), get
// their colours from `colours`; the rest of the colour rows is left as it
// was. HAM rows colour each pixel from the one before it, so for them the
// whole row is done. Returns the pixels coloured.
PixelSpan render_row_columns(Movie& movie, const ColourTable& colours, std::int32_t row,
                             std::size_t first_column, std::size_t end_column);

inline constexpr int kFileHeaderSize = 14;

// The 14-byte BITMAPFILEHEADER of a file holding `dib`.
std::array<std::uint8_t, kFileHeaderSize> make_file_header(const Dib& dib);

// The listing's line for frame `frame` (from 1), its line feed included.
std::string listing_line(const Movie& movie, std::int64_t frame);

// Renders `front` into the Dib's pixel block, rows bottom-up, as blue,
// green, red. Rows that equal those the block already shows are kept.
void render_frame(Movie& movie, Dib& dib);
