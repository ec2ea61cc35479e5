// Row renderer: one picture row of `front` into 8-bit red, green and blue
// rows, through the same plane conversion and colour tables as the frame
// run (colouring.h). Only the tests call it; the program never does.
#pragma once

#include <cstdint>

#include "movie/movie.h"

// The eight pixel values of one byte column of eight planes: plane k's byte
// is at source + k * plane_step; values go to out, out + out_step, ...,
// leftmost pixel first.
void planes_to_pixels(const std::uint8_t* source, int plane_step, std::uint8_t* out,
                      int out_step);

// Sets `row_bytes` from the width and lays out the renderer's scratch
// block, with `red`, `green` and `blue` pointing into it. The loader does
// not: whoever calls render_row or render_ham_row calls this first.
void set_up_scratch(Movie& movie);

// Colours picture row `row` of `front` into the first `w` bytes of the
// Movie's red, green and blue rows.
void render_row(Movie& movie, std::int32_t row);

// HAM colouring of the `w` pixel values at the start of scratch, for a
// picture whose view modes have MODE_HAM.
void render_ham_row(Movie& movie);
