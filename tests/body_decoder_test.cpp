// The first frame's BODY: ByteRun1 rows unpacked and skipped byte for
// byte, and whole bodies, plain or packed, with and without mask rows,
// decoded into both planar buffers, or refused.
#include <gtest/gtest.h>

#include "movie/loader.h"
#include "support/movie_record.h"

using fixture::Bytes;

namespace {

struct Unpacked {
  int ok;
  Bytes target;
  std::size_t used;  // bytes the cursor moved on
};

Unpacked unpack(const Bytes& packed, std::int32_t length) {
  Unpacked u{0, Bytes(static_cast<std::size_t>(std::max(length, 0)) + 4, 0xEE), 0};
  ByteCursor source{packed.data(), packed.data() + packed.size()};
  u.ok = byterun1_unpack(source, u.target.data(), length);
  u.used = static_cast<std::size_t>(source.next - packed.data());
  u.target.resize(static_cast<std::size_t>(std::max(length, 0)));
  return u;
}

Bytes repeat(std::uint8_t value, std::size_t n) { return Bytes(n, value); }

Bytes counting(std::size_t n) {
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

Movie picture(unsigned w, unsigned h, unsigned planes, unsigned masking, unsigned compression, const Bytes& body) {
  Movie movie = fixture::movie_record(w, h, planes);
  movie.bmhd.masking = static_cast<std::uint8_t>(masking);
  movie.bmhd.compression = static_cast<std::uint8_t>(compression);
  movie.body = fixture::set_file_bytes(movie, body);
  return movie;
}

}  // namespace

TEST(ByteRun1, UnpacksRowsExactly) {
  struct Case {
    const char* name;
    Bytes packed;
    std::int32_t length;
    int want_ok;
    Bytes want;
    std::size_t want_used;
  };
  Bytes literal128{127};
  fixture::append(literal128, counting(128));
  const std::vector<Case> cases = {
      {"run then literal", {0xFE, 0xAA, 0x02, 0x01, 0x02, 0x03}, 6, 1, {0xAA, 0xAA, 0xAA, 1, 2, 3}, 6},
      {"literal past the row", {0xFE, 0xAA, 0x03, 0x01, 0x02, 0x03, 0x04}, 6, 0, {}, 0},
      {"127 copies 128 bytes", literal128, 128, 1, counting(128), 129},
      {"129 repeats 128 times", {129, 7}, 128, 1, repeat(7, 128), 2},
      {"255 repeats twice", {255, 9}, 2, 1, {9, 9}, 2},
      {"0 copies one byte", {0, 5, 0, 6}, 2, 1, {5, 6}, 4},
      {"128 is passed over", {128, 0, 5, 128, 255, 3, 128}, 3, 1, {5, 3, 3}, 6},
      {"run one past the row", {0xFD, 1}, 3, 0, {}, 0},
      {"run after bytes, past the row", {0x00, 1, 0xFE, 2}, 3, 0, {}, 0},
      {"length 0 uses nothing", {0xFE, 1}, 0, 1, {}, 0},
      {"source ends inside a literal", {0x03, 1, 2}, 4, 0, {}, 0},
      {"source ends before a run byte", {0xFE}, 3, 0, {}, 0},
      {"source ends before a control byte", {0xFE, 1}, 6, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Unpacked u = unpack(c.packed, c.length);
    EXPECT_EQ(u.ok, c.want_ok);
    EXPECT_EQ(u.used, c.want_used);
    if (c.want_ok) {
      EXPECT_EQ(u.target, c.want);
    }
  }
}

TEST(ByteRun1, SkipWalksTheSameRows) {
  const Bytes packed{0xFE, 0xAA, 0x02, 0x01, 0x02, 0x03, 0x80, 0xFF};
  ByteCursor source{packed.data(), packed.data() + packed.size()};
  EXPECT_EQ(byterun1_skip(source, 6), 1);
  EXPECT_EQ(source.next, packed.data() + 6);
  EXPECT_EQ(byterun1_skip(source, 2), 0);  // 128, then a run with no byte
  EXPECT_EQ(source.next, packed.data() + 6);
}

TEST(DecodeFirstFrame, PlainAndPackedBodies) {
  // 16 x 2, 2 planes: rows are 2 bytes; plane bytes named by row and plane.
  const Bytes want{0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41};
  const Bytes mask{0xFF, 0xFF};
  auto plain_rows = [&](bool with_mask) {
    Bytes body;
    for (int r = 0; r < 2; ++r) {
      fixture::append(body, Bytes(want.begin() + 4 * r, want.begin() + 4 * r + 4));
      if (with_mask) fixture::append(body, mask);
    }
    return body;
  };
  auto packed_rows = [&](bool with_mask) {
    Bytes body;
    for (std::size_t r = 0; r < 2; ++r) {
      for (std::size_t p = 0; p < 2; ++p) {
        fixture::append(body, {0x01, want[4 * r + 2 * p], want[4 * r + 2 * p + 1]});
      }
      if (with_mask) fixture::append(body, {0xFF, 0x00});
    }
    return body;
  };
  struct Case {
    const char* name;
    unsigned masking, compression;
    Bytes body;
  };
  const std::vector<Case> cases = {
      {"plain", 0, 0, plain_rows(false)},
      {"plain with mask rows", 1, 0, plain_rows(true)},
      {"plain, masking 2 has no mask rows", 2, 0, plain_rows(false)},
      {"packed", 0, 1, packed_rows(false)},
      {"packed with mask rows", 1, 1, packed_rows(true)},
      {"packed, masking 3 has no mask rows", 3, 1, packed_rows(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Movie movie = picture(16, 2, 2, c.masking, c.compression, c.body);
    BodyPosition at;
    ASSERT_EQ(decode_first_frame(movie, at), 1);
    EXPECT_EQ(movie.front, want);
    EXPECT_EQ(movie.back, want);
    EXPECT_EQ(at.body.next, movie.body.data() + movie.body.size());
    EXPECT_EQ(at.target, movie.front.data() + movie.front.size());
  }
}

TEST(DecodeFirstFrame, Failures) {
  struct Case {
    const char* name;
    Movie movie;
    int want;
  };
  std::vector<Case> cases;
  cases.push_back({"compression 2", picture(16, 1, 1, 0, 2, Bytes(8)), 0});
  cases.push_back({"height 0", picture(16, 0, 3, 0, 2, {}), 1});
  cases.push_back({"plain body one byte short", picture(16, 2, 1, 0, 0, Bytes(3)), 0});
  cases.push_back({"plain mask row missing", picture(16, 1, 1, 1, 0, Bytes(2)), 0});
  cases.push_back({"packed mask row runs past its row", picture(16, 1, 1, 1, 1, {0xFF, 1, 0xFD, 0}), 0});
  cases.push_back({"packed body ends early", picture(16, 2, 1, 0, 1, {0xFF, 1, 0xFF}), 0});
  cases.push_back({"huge picture, tiny body", picture(65535, 65535, 8, 0, 1, Bytes(64)), 0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_first_frame(c.movie), c.want);
  }
}

TEST(DecodeFirstFrame, OddWidthKeepsPadBits) {
  // Width 17: rows of 4 bytes, all of which land in the buffer.
  Movie movie = picture(17, 1, 1, 0, 1, {0x03, 0x80, 0x00, 0x80, 0x7F});
  ASSERT_EQ(decode_first_frame(movie), 1);
  EXPECT_EQ(movie.front, (Bytes{0x80, 0x00, 0x80, 0x7F}));
}
