// One picture row to colours: the plane tables, indexed colours, and HAM
// with its state along the row.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>

#include "output/frame_render.h"
#include "output/scalar_plane_conversion.h"
#include "support/iff.h"
#include "support/load.h"
#include "support/reference.h"
#include "support/row_renderer.h"

using fixture::Bytes;
using fixture::Rgb;

namespace {

// A one-row picture of `w` pixels whose front holds `planes` plane rows.
Movie row_movie(unsigned w, unsigned planes, const std::vector<Bytes>& plane_rows, std::uint32_t modes,
                const std::vector<Rgb>& palette) {
  Movie movie;
  movie.bmhd.w = static_cast<std::uint16_t>(w);
  movie.bmhd.h = 1;
  movie.bmhd.nPlanes = static_cast<std::uint8_t>(planes);
  movie.view_modes = modes;
  for (const Rgb& c : palette) movie.palette.insert(movie.palette.end(), {c.r, c.g, c.b});
  movie.palette_count = static_cast<std::int32_t>(palette.size());
  for (const Bytes& row : plane_rows) fixture::append(movie.front, row);
  return movie;
}

// Row `row` rendered into a scratch block that starts full of 0xCC.
std::vector<Rgb> rendered(Movie& movie, std::int32_t row = 0) {
  RowScratch scratch;
  set_up_scratch(movie, scratch);
  std::fill(scratch.block.begin(), scratch.block.end(), 0xCC);
  render_row(movie, scratch, row);
  std::vector<Rgb> out;
  for (unsigned x = 0; x < movie.bmhd.w; ++x) out.push_back({scratch.red[x], scratch.green[x], scratch.blue[x]});
  return out;
}

// Plane rows for 16 pixels whose values are given, `planes` planes.
std::vector<Bytes> planes_of(const std::vector<unsigned>& values, unsigned planes) {
  std::vector<Bytes> rows(planes, Bytes(2, 0));
  for (unsigned x = 0; x < values.size(); ++x) {
    for (unsigned p = 0; p < planes; ++p) {
      if ((values[x] >> p) & 1u) rows[p][x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return rows;
}

std::vector<Rgb> ramp(unsigned n) {
  std::vector<Rgb> out;
  for (unsigned i = 0; i < n; ++i) out.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 1),
                                                  static_cast<std::uint8_t>(i + 2)});
  return out;
}

}  // namespace

TEST(PlaneNibbleTables, FollowTheirRule) {
  EXPECT_EQ(plane_nibble_tables[0][1], 0x00000001u);
  EXPECT_EQ(plane_nibble_tables[0][2], 0x00000100u);
  EXPECT_EQ(plane_nibble_tables[0][8], 0x01000000u);
  EXPECT_EQ(plane_nibble_tables[3][9], 0x08000008u);
  EXPECT_EQ(plane_nibble_tables[7][15], 0x80808080u);
}

TEST(PlanesToPixels, BitSevenIsTheLeftmostPixel) {
  std::uint8_t column[8] = {0x80, 0, 0, 0, 0, 0, 0, 0x01};
  std::uint8_t out[16] = {};
  planes_to_pixels(column, 1, out, 2);
  const std::uint8_t want[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0};
  EXPECT_EQ(0, std::memcmp(out, want, 16));

  // Every bit of every plane, checked one pixel at a time.
  std::uint8_t planes[8];
  for (int k = 0; k < 8; ++k) planes[k] = static_cast<std::uint8_t>(0x5A ^ (k * 37));
  planes_to_pixels(planes, 1, out, 1);
  for (int m = 0; m < 8; ++m) {
    unsigned value = 0;
    for (int k = 0; k < 8; ++k) value |= ((planes[k] >> (7 - m)) & 1u) << k;
    EXPECT_EQ(out[m], value) << "pixel " << m;
  }
}

TEST(RenderRow, IndexedColours) {
  struct Case {
    const char* name;
    unsigned planes;
    std::vector<unsigned> values;
    std::uint32_t modes;
    unsigned palette_size;
  };
  const std::vector<Case> cases = {
      {"one plane", 1, {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1}, 0, 2},
      {"eight planes", 8, {0, 255, 128, 1, 77, 200, 3, 4, 5, 6, 7, 8, 9, 10, 11, 254}, 0, 256},
      {"extra halfbright 33 is an entry", 6, {33, 0, 63, 32, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0x80, 64},
      {"interlace changes nothing", 3, {7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7}, 0x4, 8},
      {"values without an entry are black", 4, {15, 14, 3, 2, 1, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Rgb> palette = ramp(c.palette_size);
    Movie movie = row_movie(16, c.planes, planes_of(c.values, c.planes), c.modes, palette);
    std::vector<Rgb> want;
    for (unsigned v : c.values) want.push_back(v < palette.size() ? palette[v] : Rgb{});
    EXPECT_EQ(rendered(movie), want);
  }
}

TEST(RenderRow, HoldAndModify) {
  const std::vector<Rgb> palette = ramp(64);
  struct Case {
    const char* name;
    unsigned planes;
    std::vector<unsigned> values;
    std::vector<Rgb> want;
  };
  const std::vector<Case> cases = {
      {"HAM6 worked row", 6, {0x1F, 0x25, 0x3A}, {{0, 0, 255}, {85, 0, 255}, {85, 170, 255}}},
      {"HAM6 starts from black, not entry 0", 6, {0x2F, 0x00, 0x05}, {{255, 0, 0}, {0, 1, 2}, {5, 6, 7}}},
      {"HAM8 blue 63, 32, 1", 8, {0x7F, 0x60, 0x41}, {{0, 0, 255}, {0, 0, 130}, {0, 0, 4}}},
      {"HAM8 red and green", 8, {0xBF, 0xC1, 0x3F}, {{255, 0, 0}, {255, 4, 0}, {63, 64, 65}}},
      {"HAM5 holds blue only", 5, {0x1F, 0x03}, {{0, 0, 255}, {3, 4, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned> values = c.values;
    values.resize(16, 0);
    Movie movie = row_movie(static_cast<unsigned>(c.values.size()), c.planes, planes_of(values, c.planes), 0x800,
                            palette);
    EXPECT_EQ(rendered(movie), c.want);
  }
}

TEST(RenderRow, HamStateDoesNotCarryIntoTheNextRow) {
  std::vector<Bytes> rows = planes_of({0x2F, 0x2F}, 6);
  std::vector<Bytes> both = rows;
  both.insert(both.end(), rows.begin(), rows.end());
  Movie movie = row_movie(2, 6, both, 0x800, ramp(16));
  movie.bmhd.h = 2;
  EXPECT_EQ(rendered(movie, 0), (std::vector<Rgb>{{255, 0, 0}, {255, 0, 0}}));
  EXPECT_EQ(rendered(movie, 1), (std::vector<Rgb>{{255, 0, 0}, {255, 0, 0}}));
}

TEST(RenderRow, TwentyPixelsProduceThirtyTwoValues) {
  // Width 20, 1 plane: row_bytes 4, all 32 values converted, 20 coloured.
  Movie movie = row_movie(20, 1, {Bytes{0xFF, 0x00, 0xF0, 0xFF}}, 0, {{1, 1, 1}, {9, 9, 9}});
  const std::vector<Rgb> out = rendered(movie);
  ASSERT_EQ(out.size(), 20u);
  for (unsigned x = 0; x < 20; ++x) {
    const bool set = x < 8 || (x >= 16 && x < 20);
    EXPECT_EQ(out[x], (set ? Rgb{9, 9, 9} : Rgb{1, 1, 1})) << x;
  }
}

TEST(RenderRow, GivesTheFrameRunsColours) {
  // Random values in every mode, the rows 37 pixels wide (a part column at
  // the end), against the test support's per-pixel colouring: the row
  // renderer and the frame run's image must both show them.
  struct Case {
    const char* name;
    unsigned planes;
    std::optional<std::uint32_t> camg;
    unsigned palette_size;
  };
  const Case cases[] = {
      {"indexed, values past the palette", 5, std::nullopt, 20},
      {"extra halfbright", 6, 0x80u, 32},
      {"HAM6", 6, 0x800u, 16},
      {"HAM8", 8, 0x800u, 64},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::MovieSource source;
    source.width = 37;
    source.height = 3;
    source.planes = c.planes;
    source.camg = c.camg;
    source.palette = ramp(c.palette_size);
    for (int f = 0; f < 2; ++f) {
      fixture::Pixels pixels(std::size_t{source.width} * source.height);
      for (auto& v : pixels) v = static_cast<std::uint8_t>(random() % (1u << c.planes));
      source.frames.push_back(pixels);
    }
    const std::vector<Rgb> want = fixture::expected_colours(source, source.frames[0]);

    LoadResult code = LOAD_OK;
    MoviePtr movie = fixture::load_bytes(fixture::write_movie(source), &code);
    ASSERT_EQ(code, LOAD_OK);
    FrameRender render;
    ASSERT_EQ(create_frame_render(*movie, render), 1);
    const Dib& dib = render_front(render, *movie);
    std::vector<Rgb> by_row, in_image;
    for (unsigned y = 0; y < source.height; ++y) {
      const std::vector<Rgb> row = rendered(*movie, static_cast<std::int32_t>(y));
      by_row.insert(by_row.end(), row.begin(), row.end());
      const std::uint8_t* bgr = dib.pixels.data() + (source.height - 1 - y) * static_cast<std::size_t>(dib.stride);
      for (unsigned x = 0; x < source.width; ++x) in_image.push_back({bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]});
    }
    EXPECT_EQ(by_row, want);
    EXPECT_EQ(in_image, want);
  }
}
