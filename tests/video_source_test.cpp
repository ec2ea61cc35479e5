// The film maker's reading of a base name: every listing line the
// converter writes taken, every other refused with its line; BMP files
// read only when whole, with what is wrong said otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "video/frame_source.h"

using namespace fixture;

namespace {

void put_le16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put_le32(Bytes& out, std::uint32_t value) {
  put_le16(out, value & 0xFFFF);
  put_le16(out, value >> 16);
}

// The headers of a 24-bit BMP file of w x h (h < 0: top-down), then the
// rows: pixel (x, y) of stored row y is B = x, G = y, R = 7, each row
// padded to four bytes.
Bytes bmp(std::int32_t w, std::int32_t h, unsigned bits = 24, std::uint32_t compression = 0) {
  const std::uint32_t rows = static_cast<std::uint32_t>(h < 0 ? -h : h);
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) / 4 * 4;
  Bytes out{'B', 'M'};
  put_le32(out, 54 + stride * rows);
  put_le32(out, 0);
  put_le32(out, 54);
  put_le32(out, 40);
  put_le32(out, static_cast<std::uint32_t>(w));
  put_le32(out, static_cast<std::uint32_t>(h));
  put_le16(out, 1);
  put_le16(out, bits);
  put_le32(out, compression);
  put_le32(out, stride * rows);
  for (int i = 0; i < 4; ++i) put_le32(out, 0);
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t x = 0; x < stride; ++x) {
      const std::uint32_t pixel = x / 3, channel = x % 3;
      out.push_back(pixel >= static_cast<std::uint32_t>(w) ? 0
                    : channel == 0                         ? static_cast<std::uint8_t>(pixel)
                    : channel == 1                         ? static_cast<std::uint8_t>(y)
                                                           : 7);
    }
  }
  return out;
}

Bytes with(Bytes bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 2] = static_cast<std::uint8_t>(value >> 16);
  bytes[at + 3] = static_cast<std::uint8_t>(value >> 24);
  return bytes;
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

}  // namespace

TEST(VideoBmp, TakesBottomUpAndTopDownRows) {
  for (const std::int32_t h : {3, -3}) {
    SCOPED_TRACE(h);
    const Bytes file = bmp(5, h);
    Picture picture;
    ASSERT_EQ(parse_bmp(file.data(), file.size(), picture).fault, BmpFault::none);
    EXPECT_EQ(picture.width, 5u);
    EXPECT_EQ(picture.height, 3u);
    // The picture's top row is the last stored row of a bottom-up file,
    // the first of a top-down one; rows of 15 bytes padded to 16.
    for (std::uint32_t y = 0; y < 3; ++y) {
      const std::uint8_t* row = picture.top + picture.step * static_cast<std::ptrdiff_t>(y);
      const std::uint32_t stored = h > 0 ? 2 - y : y;
      EXPECT_EQ(row[1], stored);
      EXPECT_EQ(row[3 * 4], 4);
      EXPECT_EQ(row[3 * 4 + 2], 7);
    }
    EXPECT_EQ(picture.step, h > 0 ? -16 : 16);
  }
}

TEST(VideoBmp, RefusesWhatIsNotAWholeFile) {
  struct Case {
    const char* name;
    Bytes file;
    std::string want;
  };
  const Bytes good = bmp(5, 3);
  const std::vector<Case> cases = {
      {"empty", {}, "it does not begin with BM"},
      {"not a BMP", Bytes{'P', 'N', 'G', 0}, "it does not begin with BM"},
      {"header cut short", cut(good, 30), "its header is cut short at byte 30"},
      {"info header too small", with(good, 14, 12), "its info header is of 12 bytes, not 40 or more"},
      {"no width", with(good, 18, 0), "it gives a size of 0 x 3 pixels"},
      {"negative width", with(good, 18, 0xFFFFFFFB), "it gives a size of -5 x 3 pixels"},
      {"no height", with(good, 22, 0), "it gives a size of 5 x 0 pixels"},
      {"8 bits", bmp(5, 3, 8), "it has 8 bits a pixel, not 24"},
      {"32 bits", bmp(5, 3, 32), "it has 32 bits a pixel, not 24"},
      {"compressed", bmp(5, 3, 24, 1), "it is compressed (method 1)"},
      {"pixels inside the headers", with(good, 10, 20), "its pixels start at byte 20, inside its headers"},
      {"last row cut short", cut(good, good.size() - 1),
       "the file ends at byte 101, before the end of its pixels at byte 102"},
      {"pixels past the end", with(good, 10, 60),
       "the file ends at byte 102, before the end of its pixels at byte 108"},
      {"rows beyond any file", with(good, 22, 0x7FFFFFFF),
       "the file ends at byte 102, before the end of its pixels at byte 34359738406"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture;
    const BmpProblem problem = parse_bmp(c.file.data(), c.file.size(), picture);
    EXPECT_EQ(problem.fault, BmpFault::damaged);
    EXPECT_EQ(problem.reason, c.want);
  }
}

TEST(VideoListing, TakesEveryLineTheConverterWrites) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::int64_t> shown;
  };
  const std::vector<Case> cases = {
      {"plain", "   1     *     2\n   2     0     2\n   3     1     5\n", {2, 2, 5}},
      {"CR LF", "   1     *     2\r\n   2     0     2\r\n   3     1     0\r\n", {2, 2, 1}},
      {"no last line end", "   1     *     2\n   2     0     7", {2, 7}},
      {"no delta, negative durations", "   1     *     2\n   2    -1    -1\n   3    -1 -32768\n", {2, 1, 1}},
      {"the longest duration", "   1     *     2\n   2     0 1000000\n", {2, 1000000}},
      {"a duration with leading zeros", "   1     *     2\n   2     0 0000000002\n", {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listing listing;
    const ListingProblem problem =
        parse_listing(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size(), listing);
    EXPECT_EQ(problem.fault, ListingFault::none);
    EXPECT_EQ(listing.shown, c.shown);
  }
}

TEST(VideoListing, RefusesOtherLinesByNumber) {
  struct Case {
    const char* name;
    std::string text;
    ListingFault fault;
    std::int64_t line;
  };
  const std::string head = "   1     *     2\n   2     0     2\n";
  const std::vector<Case> cases = {
      {"empty", "", ListingFault::empty, 0},
      {"a word for a duration", head + "   3     1     x\n", ListingFault::bad_line, 3},
      {"a number out of turn", head + "   4     1     2\n", ListingFault::bad_line, 3},
      {"a leading zero", head + "  03     1     2\n", ListingFault::bad_line, 3},
      {"two words", head + "   3     1\n", ListingFault::bad_line, 3},
      {"four words", head + "   3     1     2     2\n", ListingFault::bad_line, 3},
      {"a blank line", head + "\n", ListingFault::bad_line, 3},
      {"a fraction", head + "   3     1   2.5\n", ListingFault::bad_line, 3},
      {"one tick too long", head + "   3     1 1000001\n", ListingFault::long_duration, 3},
      {"far too long", head + "   3     1 99999999999999999999\n", ListingFault::long_duration, 3},
      {"a total past 2^31 - 1",
       "   1     *     2\n   2     0 1000000\n" +
           [] {
             std::string lines;
             for (int n = 3; n <= 2150; ++n) lines += std::to_string(n) + " 0 1000000\n";
             return lines;
           }(),
       ListingFault::long_total, 2149},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listing listing;
    const ListingProblem problem =
        parse_listing(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size(), listing);
    EXPECT_EQ(problem.fault, c.fault);
    EXPECT_EQ(problem.line, c.line);
  }
}
