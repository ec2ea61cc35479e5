// The pixel shape and tick rate of a movie's screen against the cases of
// tests/pixel-shape-cases.tsv, worked out by hand from the rules.
#include <gtest/gtest.h>

#include <set>

#include "facts/screen.h"
#include "support/case_tables.h"
#include "support/movie_record.h"

using namespace fixture;

namespace {

const std::string kCases = std::string(ANIMJ_SOURCE_DIR) + "/tests/pixel-shape-cases.tsv";

ScreenFacts facts_of(const ScreenCase& c) {
  ScreenFacts s;
  s.w = static_cast<std::uint16_t>(c.w);
  s.h = static_cast<std::uint16_t>(c.h);
  s.page_width = static_cast<std::int16_t>(c.page_width);
  s.page_height = static_cast<std::int16_t>(c.page_height);
  s.x_aspect = static_cast<std::uint8_t>(c.x_aspect);
  s.y_aspect = static_cast<std::uint8_t>(c.y_aspect);
  s.camg = c.camg;
  return s;
}

}  // namespace

TEST(ScreenFacts, ShapeAndRateOfEveryCase) {
  const std::vector<ScreenCase> cases = read_screen_cases(kCases);
  std::set<std::string> shape_sources, rate_sources;
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenFacts screen = facts_of(c);
    const PixelShape shape = pixel_shape(screen);
    EXPECT_EQ(shape.x, c.x);
    EXPECT_EQ(shape.y, c.y);
    EXPECT_EQ(shape_source_name(shape.source), c.shape_source);
    const TickRate rate = tick_rate(screen);
    EXPECT_EQ(rate.per_second, c.rate);
    EXPECT_EQ(rate_source_name(rate.source), c.rate_source);
    shape_sources.insert(c.shape_source);
    rate_sources.insert(c.rate_source);
  }
  // The table reaches every rule.
  EXPECT_EQ(shape_sources, (std::set<std::string>{"bmhd", "camg", "camg+page", "page"}));
  EXPECT_EQ(rate_sources, (std::set<std::string>{"camg", "page"}));
}

TEST(ScreenFacts, TakenFromTheHeaderAndTheModeWhenThereIsOne) {
  Movie movie = movie_record(640, 400, 4);
  movie.bmhd.pageWidth = -1;
  movie.bmhd.pageHeight = 512;
  movie.bmhd.xAspect = 20;
  movie.bmhd.yAspect = 11;
  ScreenFacts s = screen_facts(movie);
  EXPECT_EQ(s.w, 640);
  EXPECT_EQ(s.h, 400);
  EXPECT_EQ(s.page_width, -1);
  EXPECT_EQ(s.page_height, 512);
  EXPECT_EQ(s.x_aspect, 20);
  EXPECT_EQ(s.y_aspect, 11);
  EXPECT_EQ(s.camg, std::nullopt);
  // A CAMG word of 0 is a word all the same: a low resolution screen.
  movie.has_camg = true;
  s = screen_facts(movie);
  EXPECT_EQ(s.camg, std::optional<std::uint32_t>(0));
  movie.view_modes = 0x00029004;
  EXPECT_EQ(screen_facts(movie).camg, std::optional<std::uint32_t>(0x00029004));
}
