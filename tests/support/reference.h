// Expected output computed straight from pixel values, one pixel at a time,
// sharing nothing with the converter.
#pragma once

#include <string>
#include <vector>

#include "support/anim_writer.h"

namespace fixture {

// The colours a movie's palette gives: its CMAP, or a grey ramp without one,
// doubled with half-bright copies in Extra Halfbright mode.
std::vector<Rgb> expected_palette(const MovieSource& movie);

// The colours of `pixels` (values, rows top first) through `palette`, black
// for a value it lacks; in HAM mode by the hold-and-modify rules, each row
// starting from black.
std::vector<Rgb> colour_pixels(const std::vector<Rgb>& palette, bool ham, unsigned planes, unsigned width,
                               unsigned height, const Pixels& pixels);

// The colours of one frame, rows top first.
std::vector<Rgb> expected_colours(const MovieSource& movie, const Pixels& pixels);

// A whole 24-bit BMP file of the given colours.
Bytes expected_bmp(unsigned width, unsigned height, const std::vector<Rgb>& colours);

// The listing's text for a sequence, its lines ending in LF.
std::string expected_listing(const std::vector<std::pair<int, int>>& sequence);

// The listing file's bytes for `text` (lines ending in LF): a text file of
// the system the tests are built for, so its lines end in CR LF on Windows.
std::string listing_text(const std::string& text);

}  // namespace fixture
