// A thumbnail as the bytes of a PNG file, through libpng: 8-bit RGB, not
// interlaced, at the library's default compression.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "thumbnail/thumbnail.h"

// Encodes `picture` into `png`. Returns 1, or 0 with the reason in
// `problem` (libpng's words, or that the memory could not be had).
int encode_png(const ThumbnailPicture& picture, std::vector<std::uint8_t>& png, std::string& problem);
