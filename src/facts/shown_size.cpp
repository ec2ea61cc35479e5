#include "facts/shown_size.h"

#include <algorithm>
#include <numeric>

// Every product is taken in 64 bits, beyond any side times any figure of a
// shape. A side or a figure of 0 (no picture, or no shape) leaves the
// picture as it is, so that nothing is ever divided by 0.

PictureSize shown_size(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y) {
  PictureSize size{width, height};
  if (x == 0 || y == 0) return size;
  const std::uint64_t wide = x, high = y;
  if (x > y) size.width = static_cast<std::uint32_t>((2 * std::uint64_t{width} * wide + high) / (2 * high));
  if (x < y) size.height = static_cast<std::uint32_t>((2 * std::uint64_t{height} * high + wide) / (2 * wide));
  return size;
}

PictureSize display_size(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y) {
  if (width == 0 || height == 0 || x == 0 || y == 0) return {width, height};
  const std::uint64_t across_all = std::uint64_t{width} * x, down_all = std::uint64_t{height} * y;
  const std::uint64_t common = std::gcd(across_all, down_all);
  const std::uint64_t across = across_all / common, down = down_all / common;
  const PictureSize fit = shown_size(width, height, x, y);
  const std::uint64_t factor = std::max<std::uint64_t>(1, std::min(fit.width / across, fit.height / down));
  return {static_cast<std::uint32_t>(across * factor), static_cast<std::uint32_t>(down * factor)};
}

std::uint32_t nearest_source(std::uint32_t i, std::uint32_t shown_side, std::uint32_t picture_side) {
  if (shown_side == 0) return 0;
  return static_cast<std::uint32_t>((2 * std::uint64_t{i} + 1) * picture_side / (2 * std::uint64_t{shown_side}));
}

std::vector<std::uint32_t> nearest_map(std::uint32_t shown_side, std::uint32_t picture_side) {
  std::vector<std::uint32_t> map(shown_side);
  for (std::uint32_t i = 0; i < shown_side; ++i) map[i] = nearest_source(i, shown_side, picture_side);
  return map;
}

std::string gif_too_large_text(PictureSize shown) {
  return "at its pixel shape the picture is " + std::to_string(shown.width) + " x " + std::to_string(shown.height) +
         " pixels, more than the " + std::to_string(kGifLargestSide) + " a GIF's side can be";
}
