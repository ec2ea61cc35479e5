// Choosing and drawing a movie's thumbnail.
#include "thumbnail/thumbnail.h"

#include <algorithm>
#include <cstddef>

std::int64_t representative_frame(const MovieTiming& timing) {
  const std::int64_t held = std::int64_t(timing.starts.size()) - 1;
  const std::int64_t last = std::max<std::int64_t>(1, std::min(timing.frames, held));
  // The frames 1 to `last` take T(last + 1) ticks; the frame at half of it.
  const std::int64_t middle = frame_start(timing, last + 1) / 2;
  return std::clamp<std::int64_t>(frame_at_tick(timing, middle), 1, std::max<std::int64_t>(1, timing.frames));
}

namespace {

// round(side * box / longest), half up and at least 1; all three below
// 2^32, so the product fits in 64 bits.
std::uint32_t scaled_side(std::uint32_t side, std::uint32_t box, std::uint32_t longest) {
  const std::uint64_t scaled = (2 * std::uint64_t{side} * box + longest) / (2 * std::uint64_t{longest});
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(scaled, 1));
}

}  // namespace

PictureSize thumbnail_size(PictureSize shown, std::uint32_t box) {
  const std::uint32_t longest = std::max(shown.width, shown.height);
  if (box == 0 || longest <= box) return shown;
  if (shown.width >= shown.height) return {box, scaled_side(shown.height, box, longest)};
  return {scaled_side(shown.width, box, longest), box};
}

ThumbnailPicture thumbnail_of(const Dib& dib, std::uint32_t width, std::uint32_t height, PictureSize size) {
  ThumbnailPicture picture;
  picture.width = size.width;
  picture.height = size.height;
  const std::vector<std::uint32_t> column_of = nearest_map(size.width, width);
  const std::vector<std::uint32_t> row_of = nearest_map(size.height, height);
  // The thumbnail is no larger than the shown size, which is at most twice
  // the picture's sides of 16 bits: the product fits in 64 bits.
  picture.rgb.resize(std::size_t{size.width} * size.height * 3);
  std::uint8_t* out = picture.rgb.data();
  for (std::uint32_t r = 0; r < size.height; ++r) {
    // The Dib's rows are bottom-up, each pixel blue, green, red.
    const std::size_t from_bottom = std::size_t{height} - 1 - row_of[r];
    const std::uint8_t* row = dib.pixels.data() + from_bottom * std::size_t(dib.stride);
    for (std::uint32_t c = 0; c < size.width; ++c) {
      const std::uint8_t* bgr = row + 3 * std::size_t{column_of[c]};
      *out++ = bgr[2];
      *out++ = bgr[1];
      *out++ = bgr[0];
    }
  }
  return picture;
}
