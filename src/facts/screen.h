// The screen a movie was made for, and the two facts that follow from it:
// the shape of a pixel and the rate of the movie's ticks.
//
// The shape (width : height of one pixel) is, in this order:
//   1. xAspect : yAspect of the BMHD, when both are non-zero;
//   2. else the display mode of the CAMG word, when the picture has one:
//      low (no bit), high (0x8000) or super-high (0x0020) resolution,
//      interlace (0x0004), on the PAL or NTSC monitor that the mode ID
//      names (0x00021000 PAL, 0x00011000 NTSC, under the mask 0xFFFF1000);
//      a mode ID that names no such monitor (the default monitor, or an
//      old CAMG word whose upper half is not a mode ID) leaves PAL or NTSC
//      to the page size, as in 3;
//   3. else the page size (pageWidth x pageHeight of the BMHD, or the
//      picture's own size where either is not 1 to 32767): wider than 400
//      is high resolution, taller than 300 interlaced, and a field (the
//      height, halved when interlaced) of more than 240 rows PAL.
// The screen's pixel is then 44 wide on a low resolution screen, 22 on a
// high and 11 on a super-high one, and 52 high on NTSC, 44 on PAL, halved
// when interlaced (the original chip set's figures as Amiga Mail gives
// them). Every shape is given in lowest terms.
//
// The tick rate is 50 a second on a PAL screen and 60 on an NTSC one,
// PAL or NTSC being told by the monitor in CAMG or, where CAMG names none,
// by the page size as in 3.
#pragma once

#include <cstdint>
#include <optional>

#include "movie/movie.h"

// What the shape was taken from.
enum class ShapeSource { bmhd, camg, camg_and_page, page };
// What told PAL from NTSC.
enum class RateSource { camg, page };

struct PixelShape {
  std::uint32_t x = 1;  // width : height, in lowest terms
  std::uint32_t y = 1;
  ShapeSource source = ShapeSource::page;
};

struct TickRate {
  std::uint32_t per_second = 60;
  RateSource source = RateSource::page;
};

// The figures of the header and mode that the rules read.
struct ScreenFacts {
  std::uint16_t w = 0;
  std::uint16_t h = 0;
  std::int16_t page_width = 0;
  std::int16_t page_height = 0;
  std::uint8_t x_aspect = 0;
  std::uint8_t y_aspect = 0;
  std::optional<std::uint32_t> camg;  // none when the picture has no CAMG chunk
};

ScreenFacts screen_facts(const Movie& movie);

PixelShape pixel_shape(const ScreenFacts& screen);
TickRate tick_rate(const ScreenFacts& screen);

// The shape of the whole picture as shown: its width in pixels times the
// pixel's width to its height in rows times the pixel's height, in lowest
// terms (320 x 200 pixels of 10 : 11 give 16 : 11).
struct DisplayAspect {
  std::uint64_t x = 1;
  std::uint64_t y = 1;
};
DisplayAspect display_aspect(const ScreenFacts& screen);

// "bmhd", "camg", "camg+page", "page"; "camg", "page".
const char* shape_source_name(ShapeSource source);
const char* rate_source_name(RateSource source);
