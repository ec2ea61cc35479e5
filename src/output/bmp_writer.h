// Uncompressed 24-bit BMP files of the frames.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "movie/movie.h"

// The colour of every pixel value, 0x00BBGGRR, taken from the palette;
// black for a value with no palette entry.
using ColourTable = std::array<std::uint32_t, 256>;

// What the pixel block of a Dib currently shows: a copy of the planar rows
// it was rendered from and everything else their colours depend on. A frame
// then renders only the rows (and in them the byte columns) that differ.
// Filled by the first frame; not kept for pictures of more than 8 MiB of
// planes.
struct ShownFrame {
  bool valid = false;
  std::vector<std::uint8_t> planes;
  ColourTable colours{};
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

// Prepares a Dib for a picture of width x height. Returns 0, with nothing
// allocated, when memory is short or the file would not fit the 32-bit
// sizes of the headers.
int create_dib(std::uint32_t width, std::uint32_t height, Dib& dib);

// Renders `front` and writes it as a BMP file under `name`, replacing any
// file of that name. Returns 1 once the whole file is written and closed;
// 0 otherwise, leaving no partial file behind.
int write_bmp_frame(const std::string& name, Movie& movie, Dib& dib);
