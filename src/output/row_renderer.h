// Row renderer: one picture row of `front` into 8-bit red, green and blue,
// through the palette (indexed colour, Extra Halfbright) or by the
// hold-and-modify rules (HAM).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// The eight pixel values of one byte column, leftmost in the lowest byte:
// plane_byte(k) gives the column's byte of plane k (0 to 7), and each of
// its nibbles is one table look-up.
template <typename PlaneByte>
std::uint64_t column_pixel_values(PlaneByte plane_byte) {
  std::uint32_t hi = 0;  // the column's left four pixels, leftmost in byte 3
  std::uint32_t lo = 0;  // its right four pixels
  for (std::size_t k = 0; k < 8; ++k) {
    const unsigned b = plane_byte(k);
    hi |= plane_nibble_tables[k][b >> 4];
    lo |= plane_nibble_tables[k][b & 15];
  }
  return std::uint64_t{__builtin_bswap32(lo)} << 32 | __builtin_bswap32(hi);
}

// The eight pixel values of one byte column of eight planes: plane k's byte
// is at source + k * plane_step; values go to out, out + out_step, ...,
// leftmost pixel first.
void planes_to_pixels(const std::uint8_t* source, int plane_step, std::uint8_t* out,
                      int out_step);

// Colours picture row `row` of `front` into the first `w` bytes of the
// Movie's red, green and blue rows.
void render_row(Movie& movie, std::int32_t row);

// HAM colouring of the `w` pixel values at the start of scratch.
void render_ham_row(Movie& movie);
