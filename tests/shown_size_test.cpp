// A picture at its pixel shape: the shown size rounded half up, the
// display size in its exact ratio, and the nearest map, worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "facts/shown_size.h"

namespace {

TEST(ShownSize, StretchesAlongTheLongerSideAndKeepsTheDisplayRatioExact) {
  const struct {
    std::uint32_t width, height, x, y;
    std::uint32_t shown_width, shown_height, display_width, display_height;
  } cases[] = {
      {320, 200, 10, 11, 320, 220, 320, 220},
      {320, 200, 11, 13, 320, 236, 264, 195},  // 236.36
      {640, 200, 11, 26, 640, 473, 616, 455},  // 472.73
      {320, 400, 22, 13, 542, 400, 528, 390},  // 541.54
      {5, 4, 3, 2, 8, 4, 15, 8},               // 7.5 goes up; 15 : 8 is the least
      {640, 400, 1, 2, 640, 800, 640, 800},
      {7, 5, 255, 1, 1785, 5, 1785, 5},
      {320, 256, 1, 1, 320, 256, 320, 256},
      {65535, 65535, 9999, 1, 655284465, 65535, 655284465, 65535},
      // No picture, or no shape: the size as it is.
      {0, 200, 2, 1, 0, 200, 0, 200},
      {320, 200, 0, 1, 320, 200, 320, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.x) + ":" +
                 std::to_string(c.y));
    const PictureSize shown = shown_size(c.width, c.height, c.x, c.y);
    const PictureSize display = display_size(c.width, c.height, c.x, c.y);
    EXPECT_EQ(shown.width, c.shown_width);
    EXPECT_EQ(shown.height, c.shown_height);
    EXPECT_EQ(display.width, c.display_width);
    EXPECT_EQ(display.height, c.display_height);
    if (c.width != 0 && c.x != 0) {
      EXPECT_EQ(std::uint64_t{display.width} * c.height * c.y, std::uint64_t{display.height} * c.width * c.x);
    }
  }
}

TEST(ShownSize, EachShownPixelTakesThePictureOneItsCentreFallsIn) {
  // 3 to 5 (centres 0.3, 0.9, 1.5, 2.1, 2.7) and 3 to 4 (0.375, 1.125,
  // 1.875, 2.625); the same side maps to itself.
  EXPECT_EQ(nearest_map(5, 3), (std::vector<std::uint32_t>{0, 0, 1, 2, 2}));
  EXPECT_EQ(nearest_map(4, 3), (std::vector<std::uint32_t>{0, 1, 1, 2}));
  EXPECT_EQ(nearest_map(3, 3), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(nearest_source(65534, 65535, 1), 0u);
  EXPECT_EQ(nearest_source(0, 0, 7), 0u);
}

TEST(ShownSize, SaysWhyAPictureMakesNoGif) {
  EXPECT_EQ(gif_too_large_text({70000, 200}),
            "at its pixel shape the picture is 70000 x 200 pixels, more than the 65535 a GIF's side can be");
}

}  // namespace
