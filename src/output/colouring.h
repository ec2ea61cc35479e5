// Colouring: bitplanes to pixel values, and pixel values to colours, by
// the palette (indexed colour, Extra Halfbright) or by the hold-and-modify
// rules (HAM). The frame run writes the colours as the blue, green, red
// bytes of a BMP row in place; the tests' row renderer
// (tests/support/row_renderer.h) takes the same values and colours apart
// into red, green and blue rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "movie/movie.h"

// The pixel values of byte columns first_column to end_column - 1 of one
// picture row: plane k's row of `row_columns` bytes at planes[k] (all eight
// given; a plane the picture lacks is a row of zeros), eight values per
// column, leftmost first, to values + 8 x first_column onward. Sixteen
// columns at a time with SSSE3 where the processor has it: a span that is not
// a whole number of steps is finished with a step that also covers
// neighbouring columns of the row, whose values (at their own places in
// `values`) come out right as well. Without SSSE3, and for rows narrower
// than sixteen columns, one column at a time.
void planes_to_values(const std::uint8_t* const planes[8], std::size_t first_column, std::size_t end_column,
                      std::size_t row_columns, std::uint8_t* values);

// A colour as the three bytes of a BMP pixel in the low bytes of a word,
// by value: blue in bits 0 to 7, green 8 to 15, red 16 to 23, the top
// byte zero.
using BgrTable = std::array<std::uint32_t, 256>;

// How each pixel value colours a pixel: indexed (and Extra Halfbright)
// pictures through the palette; HAM pictures keep the previous colour's
// bytes in `keep` and add `set`.
struct PixelColours {
  bool ham = false;
  BgrTable palette{};  // entry v, black where the palette has none
  BgrTable keep{};     // HAM: the bytes of the previous colour that stay
  BgrTable set{};      // HAM: the bytes this value sets
};

// The colours of `movie`'s pixel values: its palette, and for a HAM
// picture (MODE_HAM) what each value keeps and sets.
PixelColours make_pixel_colours(const Movie& movie);

// The palette look-up: the colour of value v in an indexed picture.
inline std::uint32_t indexed_colour(const PixelColours& colours, unsigned v) { return colours.palette[v & 0xFF]; }

// The HAM rule: the colour of value v after the pixel to its left, whose
// colour is `previous` (black before the first pixel of a row).
inline std::uint32_t ham_colour(const PixelColours& colours, std::uint32_t previous, unsigned v) {
  return (previous & colours.keep[v & 0xFF]) | colours.set[v & 0xFF];
}

// Colours pixels first to end - 1 of a row from their values into `row`
// (the BMP row, 3 bytes a pixel), touching no byte outside them. A HAM
// row starts from `previous`, the colour of pixel first - 1 (black for the
// first pixel).
void colour_indexed(const PixelColours& colours, const std::uint8_t* values, std::size_t first, std::size_t end,
                    std::uint8_t* row);
void colour_ham(const PixelColours& colours, const std::uint8_t* values, std::size_t first, std::size_t end,
                std::uint32_t previous, std::uint8_t* row);
