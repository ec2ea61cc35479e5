// A picture at its pixel shape x : y (the width and height of one pixel,
// in lowest terms, screen.h), for the outputs whose players take every
// pixel as square: the film maker's GIF and animated PNG, and the page's
// GIF and player. The film maker and the page both ask these, so that a
// movie is stretched alike by both.
//
// The shown size grows the picture along the side the shape makes longer,
// rounded half up: x > y widens it to round(width * x / y), x < y heightens
// it to round(height * y / x). Each shown column (or row) i then takes the
// picture's column its centre falls in, floor((i + 1/2) * picture / shown).
//
// A film that keeps square-pixel frames of the picture's own size carries
// a display size instead: the ratio width * x : height * y in lowest
// terms, times the largest whole factor (at least 1) that keeps it within
// the shown size, so that the pixel aspect a muxer derives from it
// against the coded size is exactly x : y.
//
// A side or a figure of 0 leaves the picture's size as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

PictureSize shown_size(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y);
PictureSize display_size(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y);

// The picture's column (or row) shown at `i` of `shown_side`, from a side
// of `picture_side`; `i` below shown_side (0 for a shown side of 0).
std::uint32_t nearest_source(std::uint32_t i, std::uint32_t shown_side, std::uint32_t picture_side);

// nearest_source for every i of the shown side. Sizes a container by the
// side: the caller catches a failed allocation (platform/allocation.h).
std::vector<std::uint32_t> nearest_map(std::uint32_t shown_side, std::uint32_t picture_side);

// A GIF's sides are 16-bit: no picture of a GIF, and no film the film
// maker makes, is wider or higher than this.
inline constexpr std::uint32_t kGifLargestSide = 65535;

// Why a movie of that shown size makes no GIF: "at its pixel shape the
// picture is W x H pixels, more than the 65535 a GIF's side can be".
std::string gif_too_large_text(PictureSize shown);
