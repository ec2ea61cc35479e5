// The plane conversion's one-column form and its nibble tables: the
// portable path of planes_to_values and the row renderer's conversion,
// here apart from colouring.h so that the tests and benchmarks can hold
// the vector path to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// plane_nibble_tables[k][n] sets bit k in byte j of the word for every set
// bit j of the nibble n: the sum of 2^(k + 8j) over the set bits j of n.
// Bytes are numbered by value (byte j is bits 8j to 8j + 7), so the tables
// are the same on every host.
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

// The eight pixel values of one byte column, leftmost in the lowest byte
// (bits 0 to 7 of the result, by value): plane_byte(k) gives the column's
// byte of plane k (0 to 7), and each of its nibbles is one table look-up.
template <typename PlaneByte>
std::uint64_t column_pixel_values(PlaneByte plane_byte) {
  std::uint32_t hi = 0;  // the column's left four pixels, leftmost in byte 3
  std::uint32_t lo = 0;  // its right four pixels
  for (std::size_t k = 0; k < 8; ++k) {
    const unsigned b = plane_byte(k);
    hi |= plane_nibble_tables[k][b >> 4];
    lo |= plane_nibble_tables[k][b & 15];
  }
  // The byte reversal works on the value, leftmost pixel to byte 0.
  return std::uint64_t{__builtin_bswap32(lo)} << 32 | __builtin_bswap32(hi);
}

// The pixel values of byte columns first_column to end_column - 1, as
// planes_to_values gives them, one column at a time without vector
// instructions.
void planes_to_values_scalar(const std::uint8_t* const planes[8], std::size_t first_column,
                             std::size_t end_column, std::uint8_t* values);
