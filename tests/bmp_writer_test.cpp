// The 24-bit BMP files: the image's stride and size, pictures too large
// for the headers, the headers field by field and the pixel rows
// bottom-up. What the write path does with the names (an older file, a
// link, a directory in the way) is in output_safety_test.cpp and
// windows_output_test.cpp.
#include <gtest/gtest.h>

#include "output/bmp_writer.h"
#include "output/frame_render.h"
#include "support/movie_record.h"
#include "support/reference.h"
#include "support/scratch.h"

using namespace fixture;

namespace {

// A one-plane movie of w x h whose front has the given bits; palette
// entry 0 is (0x11, 0x22, 0x33), entry 1 (0xA0, 0xB0, 0xC0).
Movie plane_movie(unsigned w, unsigned h, Bytes front) {
  Movie movie = movie_record(w, h, 1);
  set_palette(movie, {{0x11, 0x22, 0x33}, {0xA0, 0xB0, 0xC0}});
  movie.front = std::move(front);
  return movie;
}

std::vector<Rgb> colours_of_bits(unsigned w, unsigned h, const Bytes& front) {
  const unsigned rb = plane_row_bytes(w);
  std::vector<Rgb> out;
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const bool set = (front[y * rb + x / 8] >> (7 - x % 8)) & 1u;
      out.push_back(set ? Rgb{0xA0, 0xB0, 0xC0} : Rgb{0x11, 0x22, 0x33});
    }
  }
  return out;
}

// Renders `front` as the frame run does and saves it under `name`.
int save(const std::string& name, const Movie& movie) {
  FrameRender render;
  if (!create_frame_render(movie, render)) return 0;
  return write_bmp_frame(name, movie, render_front(render, movie));
}

Bytes bytes_of(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

// The 14-byte file header and the 40-byte info header of a 320 x 200
// 24-bit BMP file, field by field (all little-endian).
void expect_320_by_200_headers(const Bytes& file) {
  struct Field {
    const char* name;
    std::size_t at;
    unsigned size;
    std::uint32_t want;
  };
  const Field fields[] = {
      {"signature BM", 0, 2, 0x4D42},
      {"file size", 2, 4, 54 + 960 * 200},
      {"reserved", 6, 4, 0},
      {"pixel offset", 10, 4, 54},
      {"info header size", 14, 4, 40},
      {"width", 18, 4, 320},
      {"height, rows bottom-up", 22, 4, 200},
      {"planes", 26, 2, 1},
      {"bits per pixel", 28, 2, 24},
      {"no compression", 30, 4, 0},
      {"image size", 34, 4, 960 * 200},
      {"x pixels per metre", 38, 4, 0},
      {"y pixels per metre", 42, 4, 0},
      {"colours used", 46, 4, 0},
      {"important colours", 50, 4, 0},
  };
  ASSERT_GE(file.size(), 54u);
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.size == 2 ? read_le16(file, f.at) : read_le32(file, f.at), f.want);
  }
}

}  // namespace

TEST(CreateDib, StridesAndSizes) {
  const std::pair<unsigned, int> strides[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {320, 960}};
  for (auto [width, want] : strides) {
    SCOPED_TRACE(width);
    Dib dib;
    ASSERT_EQ(create_dib(width, 3, dib), 1);
    EXPECT_EQ(dib.stride, want);
    EXPECT_EQ(dib.image_size, static_cast<std::uint32_t>(want) * 3);
    EXPECT_EQ(bytes_of(dib.pixels), Bytes(dib.image_size, 0));
    EXPECT_EQ(dib.header_size, 40);
  }
  Dib dib;
  ASSERT_EQ(create_dib(320, 200, dib), 1);
  EXPECT_EQ(dib.header.data(), dib.file.data() + 14);
  EXPECT_EQ(dib.pixels.data(), dib.file.data() + 54);
  expect_320_by_200_headers(Bytes(dib.file.begin(), dib.file.begin() + 54));
}

TEST(CreateDib, RefusesPicturesTheHeadersCannotDescribe) {
  Dib dib;
  EXPECT_EQ(create_dib(65535, 65535, dib), 0);
  EXPECT_TRUE(dib.file.empty());
  // 54 + 65535 x 21845 x ... : the largest height that still fits for this width.
  const std::uint64_t stride = 196608;  // width 65535 -> 196605 rounded up to 4
  const std::uint64_t fits = (0xFFFFFFFFull - 54) / stride;
  EXPECT_EQ(create_dib(65535, static_cast<std::uint32_t>(fits + 1), dib), 0);
}

TEST(WriteBmpFrame, WritesWholeFilesBottomUp) {
  TempDir dir;
  for (unsigned w = 1; w <= 5; ++w) {
    SCOPED_TRACE(w);
    const Bytes front{0x50, 0x00, 0xA0, 0x00};  // rows 0 and 1
    Movie movie = plane_movie(w, 2, front);
    const std::string name = dir.file("f" + std::to_string(w) + ".bmp");
    ASSERT_EQ(save(name, movie), 1);
    EXPECT_EQ(read_file(name), expected_bmp(w, 2, colours_of_bits(w, 2, front)));
  }
}

TEST(WriteBmpFrame, HeightZeroGivesTheHeadersAlone) {
  TempDir dir;
  Movie movie = plane_movie(8, 0, {});
  ASSERT_EQ(save(dir.file("empty.bmp"), movie), 1);
  EXPECT_EQ(read_file(dir.file("empty.bmp")), expected_bmp(8, 0, {}));
}

TEST(WriteBmpFrame, A320By200FileReadsBackFieldByField) {
  TempDir dir;
  Movie movie = plane_movie(320, 200, Bytes(40 * 200, 0xAA));
  ASSERT_EQ(save(dir.file("big.bmp"), movie), 1);
  const Bytes file = read_file(dir.file("big.bmp"));
  ASSERT_EQ(file.size(), 54u + 960 * 200);
  expect_320_by_200_headers(file);
  // Pixel 0 of the top row is set (0xAA): the last row of the file.
  const std::size_t top = 54 + 199 * 960;
  EXPECT_EQ((Bytes{file[top], file[top + 1], file[top + 2]}), (Bytes{0xC0, 0xB0, 0xA0}));
  EXPECT_EQ((Bytes{file[54 + 3], file[54 + 4], file[54 + 5]}), (Bytes{0x33, 0x22, 0x11}));
}

