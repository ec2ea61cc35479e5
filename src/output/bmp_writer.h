// Uncompressed 24-bit BMP files of the frames.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "movie/movie.h"

// The output image: a whole BMP file in one block, the 14-byte file
// header, the 40-byte BITMAPINFOHEADER and the bottom-up 24-bit pixel rows,
// so that a frame is saved with one write. `header` and `pixels` are views
// into `file`.
struct Dib {
  FileBytes file;
  std::span<std::uint8_t> header;  // the info header, header_size bytes
  std::int32_t header_size = 0;
  std::span<std::uint8_t> pixels;  // image_size bytes, bottom row first
  std::uint32_t image_size = 0;
  std::int32_t stride = 0;

  Dib() = default;
  Dib(Dib&&) = default;
  Dib& operator=(Dib&&) = default;
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;
};

// Prepares a Dib for a picture of width x height, headers filled and
// pixels zero. Returns 0, with nothing allocated, when the file would not
// fit the 32-bit sizes of the headers or this process. A failed allocation
// is let through to the caller's catch (create_frame_render's).
int create_dib(std::uint32_t width, std::uint32_t height, Dib& dib);

// Writes the Dib as a BMP file under `name`, whole or not at all (an older
// file of that name stays as it was when it fails). Returns 1 once the
// file is in place.
int write_bmp_frame(const std::string& name, const Movie& movie, const Dib& dib);
