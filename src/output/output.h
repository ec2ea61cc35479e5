// Frame output: planar rows into 24-bit colour, BMP files, the listing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "movie/movie.h"

// plane_nibble_tables[k][n] sets bit k in byte j of the word for every set
// bit j of the nibble n: the sum of 2^(k + 8j) over the set bits j of n.
using NibbleTables = std::array<std::array<std::uint32_t, 16>, 8>;
constexpr NibbleTables make_plane_nibble_tables() {
  NibbleTables tables{};
  for (unsigned k = 0; k < 8; ++k) {
    for (unsigned n = 0; n < 16; ++n) {
      std::uint32_t word = 0;
      for (unsigned j = 0; j < 4; ++j) {
        if ((n >> j) & 1u) word |= 1u << (k + 8 * j);
      }
      tables[k][n] = word;
    }
  }
  return tables;
}
inline constexpr NibbleTables plane_nibble_tables = make_plane_nibble_tables();

// The eight pixel values of one byte column of eight planes: plane k's byte
// is at source + k * plane_step; values go to out, out + out_step, ...,
// leftmost pixel first.
void planes_to_pixels(const std::uint8_t* source, int plane_step, std::uint8_t* out,
                      int out_step);

// Colours picture row `row` of `front` into the first `w` bytes of the
// Movie's red, green and blue rows.
void render_row(Movie& movie, std::int32_t row);

// The pixels [first, end) of a row that a render coloured.
struct PixelSpan {
  std::size_t first, end;
};

// The same for the byte columns first_column to end_column - 1 only: their
// pixels, 8 x first_column up to 8 x end_column (and below w), get their
// colours; the rest of the colour rows is left as it was. HAM rows colour
// each pixel from the one before it, so for them the whole row is done.
// Returns the pixels coloured.
PixelSpan render_row_columns(Movie& movie, std::int32_t row, std::size_t first_column, std::size_t end_column);

// HAM colouring of the `w` pixel values at the start of scratch.
void render_ham_row(Movie& movie);

// What the pixel block of a Dib currently shows: a copy of the planar rows
// it was rendered from and everything else their colours depend on. A frame
// then renders only the rows (and in them the byte columns) that differ.
// Filled by the first frame; not kept for pictures of more than 8 MiB of
// planes.
struct ShownFrame {
  bool valid = false;
  std::vector<std::uint8_t> planes;
  std::array<std::uint32_t, 256> colours{};
  std::uint32_t ham = 0;
  std::uint16_t w = 0, h = 0;
  std::uint8_t nPlanes = 0;
  std::int32_t row_bytes = 0;
};

// The output image: a BITMAPINFOHEADER and a bottom-up 24-bit pixel block.
struct Dib {
  std::vector<std::uint8_t> header;  // the 40-byte info header, file layout
  std::int32_t header_size = 0;
  std::vector<std::uint8_t> pixels;  // image_size bytes, bottom row first
  std::uint32_t image_size = 0;
  std::int32_t stride = 0;
  ShownFrame shown;
};

inline constexpr int kFileHeaderSize = 14;

// Prepares a Dib for a picture of width x height. Returns 0, with nothing
// allocated, when memory is short or the file would not fit the 32-bit
// sizes of the headers.
int create_dib(std::uint32_t width, std::uint32_t height, Dib& dib);

// The 14-byte BITMAPFILEHEADER of a file holding `dib`.
std::array<std::uint8_t, kFileHeaderSize> make_file_header(const Dib& dib);

// Renders `front` into the Dib's pixel block, rows bottom-up, as blue,
// green, red. Rows that equal those the block already shows are kept.
void render_frame(Movie& movie, Dib& dib);

// Renders `front` and writes it as a BMP file under `name`, replacing any
// file of that name. Returns 1 once the whole file is written and closed;
// 0 otherwise, leaving no partial file behind.
int write_bmp_frame(const std::string& name, Movie& movie, Dib& dib);

// Removes what a failed save left behind, but only a plain file: a name
// that leads elsewhere (a link, a device) is not ours to delete.
void remove_partial_file(const std::string& name);

// The listing's name and contents; returns 1 when it was created and
// written whole.
std::string make_listing_name(const std::string& outfile_spec);
int write_sequence_listing(const Movie& movie, const std::string& outfile_spec);
