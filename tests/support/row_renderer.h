// Row renderer: one picture row of `front` into 8-bit red, green and blue
// rows, through the same plane conversion and colour tables as the frame
// run (colouring.h), for the tests that hold the colouring to a plain
// per-row form. The program renders through frame_render alone.
#pragma once

#include <cstdint>
#include <vector>

#include "movie/movie.h"

// The renderer's block of 32 x `row_bytes` bytes in four quarters: the
// work area, then the red, green and blue rows.
struct RowScratch {
  std::vector<std::uint8_t> block;
  std::uint8_t* red = nullptr;    // view into block
  std::uint8_t* green = nullptr;  // view into block
  std::uint8_t* blue = nullptr;   // view into block
};

// The eight pixel values of one byte column of eight planes: plane k's byte
// is at source + k * plane_step; values go to out, out + out_step, ...,
// leftmost pixel first.
void planes_to_pixels(const std::uint8_t* source, int plane_step, std::uint8_t* out,
                      int out_step);

// Sets the movie's `row_bytes` from its width and lays out `scratch` for
// it, with `red`, `green` and `blue` pointing into the block.
void set_up_scratch(Movie& movie, RowScratch& scratch);

// Colours picture row `row` of `front` into the first `w` bytes of the
// scratch's red, green and blue rows.
void render_row(const Movie& movie, RowScratch& scratch, std::int32_t row);

// HAM colouring of the `w` pixel values at the start of the scratch block,
// for a picture whose view modes have MODE_HAM.
void render_ham_row(const Movie& movie, RowScratch& scratch);
