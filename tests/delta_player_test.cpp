// ANIM-J deltas applied to the frame two steps back: blocks and their
// layouts, store and XOR, the pad byte, abandoned deltas, and the record of
// the bytes that changed.
#include <gtest/gtest.h>

#include <algorithm>

#include "delta/delta_player.h"
#include "support/iff.h"

using fixture::be16s;
using fixture::Bytes;
using fixture::operator+;

namespace {

// A movie of h rows, `planes` planes and `row_bytes` bytes per plane row,
// front filled with 0xF0 and back with 0x0F (so an exchange shows), and
// one delta.
Movie movie_with(unsigned planes, unsigned row_bytes, unsigned h, Bytes delta, std::uint32_t size) {
  Movie movie;
  movie.bmhd.w = static_cast<std::uint16_t>(row_bytes * 8);
  movie.bmhd.h = static_cast<std::uint16_t>(h);
  movie.bmhd.nPlanes = static_cast<std::uint8_t>(planes);
  movie.row_bytes = static_cast<std::int32_t>(row_bytes);
  movie.front.assign(planes * row_bytes * h, 0xF0);
  movie.back.assign(planes * row_bytes * h, 0x0F);
  movie.file_bytes.assign(delta.begin(), delta.end());
  movie.deltas.push_back({size, movie.file_bytes});
  movie.delta_count = 1;
  return movie;
}

Movie movie_with(unsigned planes, unsigned row_bytes, unsigned h, const Bytes& delta) {
  return movie_with(planes, row_bytes, h, delta, static_cast<std::uint32_t>(delta.size()));
}

// What a per-byte player would leave: `writes` lists (offset, data byte)
// stored into a copy of 0x0F bytes, or XOR'd when `exclusive_or`.
Bytes expected_back(std::size_t size, const std::vector<std::pair<std::size_t, std::uint8_t>>& writes,
                    bool exclusive_or = false) {
  Bytes out(size, 0x0F);
  for (auto [offset, value] : writes) out[offset] = exclusive_or ? out[offset] ^ value : value;
  return out;
}

// Applies delta `index` as the frame run does, with a record of the
// movie's rows, nothing marked before; the caller may ask to see it.
int apply(Movie& movie, std::int32_t index, ChangedRows* changed = nullptr) {
  ChangedRows own;
  ChangedRows& record = changed != nullptr ? *changed : own;
  clear_changed_rows(record, movie.bmhd.h, movie.row_bytes);
  return apply_delta(movie, index, record);
}

// The (row, column) of every column group the record marks, a group named
// by its first byte column.
std::vector<std::pair<unsigned, unsigned>> marked(const ChangedRows& changed, unsigned rows) {
  std::vector<std::pair<unsigned, unsigned>> out;
  for (unsigned r = 0; r < rows; ++r) {
    for (std::size_t g = 0; g < 64 * changed.words_per_row; ++g) {
      if ((changed.bits[r * changed.words_per_row + g / 64] >> (g % 64)) & 1) {
        out.push_back({r, static_cast<unsigned>(g << changed.group_shift)});
      }
    }
  }
  return out;
}

// The (row, column) of every byte of `after` that differs from `before`,
// planar buffers of `planes` plane rows of `row_bytes` per picture row,
// in the order marked() lists them (one column each: narrow rows).
std::vector<std::pair<unsigned, unsigned>> differing(const Bytes& before, const Bytes& after, unsigned planes,
                                                     unsigned row_bytes) {
  std::vector<std::pair<unsigned, unsigned>> out;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    out.emplace_back(static_cast<unsigned>(i / (planes * row_bytes)), static_cast<unsigned>(i % row_bytes));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

TEST(ApplyDelta, WorkedExampleStoresAndExchanges) {
  Movie movie = movie_with(2, 4, 2, {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x05, 0xAA, 0xBB, 0x00, 0x00});
  EXPECT_EQ(apply(movie, 0), 1);
  EXPECT_EQ(movie.front, expected_back(16, {{9, 0xAA}, {13, 0xBB}}));
  EXPECT_EQ(movie.back, Bytes(16, 0xF0));
}

// Each case as the frame run plays it: the bytes it leaves, the exchange,
// and the record marking exactly the bytes whose value changed.
TEST(ApplyDelta, BlocksAndTheirLayouts) {
  struct Case {
    const char* name;
    unsigned planes, row_bytes, h;
    Bytes delta;
    std::vector<std::pair<std::size_t, std::uint8_t>> writes;
    bool exclusive_or;
  };
  // 2 planes of 40 bytes, one entry of 70 bytes a plane at column 30: each
  // group runs on through the next two plane rows, and the second group
  // stores over the end of the first. Data byte k is k + 1.
  Bytes long_data;
  std::vector<std::pair<std::size_t, std::uint8_t>> long_writes;
  for (std::size_t g = 0; g < 2; ++g) {
    for (std::size_t k = 0; k < 70; ++k) {
      long_data.push_back(static_cast<std::uint8_t>(long_data.size() + 1));
      long_writes.push_back({30 + 40 * g + k, long_data.back()});
    }
  }
  const std::vector<Case> cases = {
      {"size 0 changes nothing", 2, 4, 2, {}, {}, false},
      {"end word first", 2, 4, 2, be16s({0, 1, 0, 1, 1, 0}) + Bytes{0xAA, 0xBB}, {}, false},
      {"no end word", 1, 2, 2, be16s({1, 0, 1, 1, 3}) + Bytes{0x55, 0}, {{3, 0x55}}, false},
      {"xor 1", 1, 2, 1, be16s({1, 1, 1, 1, 0}) + Bytes{0xFF, 0}, {{0, 0xFF}}, true},
      {"xor 0x8000", 1, 2, 1, be16s({1, 0x8000, 1, 1, 1}) + Bytes{0x0F, 0} + be16s({0}), {{1, 0x0F}}, true},
      {"xor 0xFFFF", 1, 2, 1, be16s({2, 0xFFFF, 1, 2, 1, 0}) + Bytes{0x01, 0x02} + be16s({0}), {{0, 1}, {1, 2}}, true},
      // 5 planes, row_count 1: one pad byte after 1 or 3 positions, none after 2.
      {"5 planes, 1 position: pad", 5, 2, 1,
       be16s({1, 0, 1, 1, 0}) + Bytes{1, 2, 3, 4, 5, 0x77} + be16s({1, 0, 1, 1, 1}) + Bytes{6, 7, 8, 9, 10, 0x77},
       {{0, 1}, {2, 2}, {4, 3}, {6, 4}, {8, 5}, {1, 6}, {3, 7}, {5, 8}, {7, 9}, {9, 10}}, false},
      {"5 planes, 2 positions: no pad", 5, 2, 1,
       be16s({1, 0, 1, 2, 0}) + Bytes{1, 2, 3, 4, 5} + be16s({1}) + Bytes{6, 7, 8, 9, 10} + be16s({0}),
       {{0, 1}, {2, 2}, {4, 3}, {6, 4}, {8, 5}, {1, 6}, {3, 7}, {5, 8}, {7, 9}, {9, 10}}, false},
      {"5 planes, 3 positions: pad", 5, 4, 1,
       be16s({1, 0, 1, 3, 0}) + Bytes{1, 2, 3, 4, 5} + be16s({1}) + Bytes{6, 7, 8, 9, 10} + be16s({2}) +
           Bytes{11, 12, 13, 14, 15, 0x77} + be16s({1, 0, 1, 1, 3}) + Bytes{16, 17, 18, 19, 20, 0x77},
       {{0, 1},  {4, 2},  {8, 3},  {12, 4}, {16, 5}, {1, 6},  {5, 7},  {9, 8},  {13, 9},  {17, 10},
        {2, 11}, {6, 12}, {10, 13}, {14, 14}, {18, 15}, {3, 16}, {7, 17}, {11, 18}, {15, 19}, {19, 20}},
       false},
      // Type 2, 5 planes, one position, one row, 3 bytes: all odd, a pad byte.
      {"type 2 pad", 5, 4, 1,
       be16s({2, 0, 1, 3, 1, 0}) + Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x77} + be16s({0}),
       {{0, 1}, {1, 2}, {2, 3}, {4, 4}, {5, 5}, {6, 6}, {8, 7}, {9, 8}, {10, 9}, {12, 10}, {13, 11}, {14, 12},
        {16, 13}, {17, 14}, {18, 15}},
       false},
      // Column 3 of 4 with 3 bytes: two bytes run into the next plane row.
      {"wrap into the next plane row", 2, 4, 2,
       be16s({2, 0, 1, 3, 1, 3}) + Bytes{1, 2, 3, 4, 5, 6} + be16s({0}),
       {{3, 1}, {4, 2}, {5, 3}, {7, 4}, {8, 5}, {9, 6}}, false},
      {"row_count 3 in two planes", 2, 2, 3, be16s({1, 0, 3, 1, 1}) + Bytes{1, 2, 3, 4, 5, 6} + be16s({0}),
       {{1, 1}, {3, 2}, {5, 3}, {7, 4}, {9, 5}, {11, 6}}, false},
      {"row_count 0 and byte_count 0 write nothing", 1, 2, 1,
       be16s({1, 0, 0, 2, 0, 1, 2, 0, 1, 0, 1, 1, 0}), {}, false},
      {"position_count 0", 1, 2, 1, be16s({2, 0, 1, 1, 0, 1, 0, 1, 1, 1}) + Bytes{9, 0}, {{1, 9}}, false},
      {"more than 64 bytes, over the end of the plane row", 2, 40, 2, be16s({2, 0, 1, 70, 1, 30}) + long_data + be16s({0}),
       long_writes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Movie movie = movie_with(c.planes, c.row_bytes, c.h, c.delta);
    const Bytes before = movie.back;
    ChangedRows changed;
    EXPECT_EQ(apply(movie, 0, &changed), 1);
    const Bytes want = expected_back(movie.front.size(), c.writes, c.exclusive_or);
    EXPECT_EQ(movie.front, want);
    EXPECT_EQ(movie.back, Bytes(movie.back.size(), 0xF0));
    EXPECT_EQ(marked(changed, c.h), differing(before, want, c.planes, c.row_bytes));
  }
}

TEST(ApplyDelta, OddSizeReadsItsLastTypeWordFromThePadByte) {
  // The block ends at 14, one byte before the stored size of 15; the next
  // type word is the last byte and the pad byte: 0x00 0x00, the end.
  Bytes data = be16s({2, 0, 1, 2, 1, 0}) + Bytes{0x42, 0x43, 0x00, 0x00};
  Movie movie = movie_with(1, 2, 1, data, 15);
  EXPECT_EQ(apply(movie, 0), 1);
  EXPECT_EQ(movie.front, (Bytes{0x42, 0x43}));

  // With 0x00 0x02 there instead, the word starts a type-2 block whose
  // header would be read past the data: the delta is abandoned.
  data.back() = 0x02;
  movie = movie_with(1, 2, 1, data, 15);
  EXPECT_EQ(apply(movie, 0), 0);
  EXPECT_EQ(movie.front, Bytes(2, 0xF0));
}

TEST(ApplyDelta, XorTwiceRestores) {
  const Bytes delta = be16s({2, 1, 2, 2, 1, 0}) + Bytes{0x12, 0x34, 0x56, 0x78} + be16s({0});
  Movie movie = movie_with(1, 2, 2, delta);
  movie.deltas.push_back(movie.deltas[0]);
  movie.delta_count = 2;
  const Bytes original = movie.back;
  ASSERT_EQ(apply(movie, 0), 1);
  std::swap(movie.front, movie.back);  // apply to the same buffer again
  ASSERT_EQ(apply(movie, 1), 1);
  EXPECT_EQ(movie.front, original);
}

TEST(ApplyDelta, AbandonsTheDeltaAtTheFaultyEntry) {
  // Every case first stores 0x11 at offset 0 with a good block, then fails.
  const Bytes good = be16s({1, 0, 1, 1, 0}) + Bytes{0x11, 0};
  struct Case {
    const char* name;
    Bytes tail;
    bool first_entry_kept;  // the faulty block's own first entry applies
  };
  const std::vector<Case> cases = {
      {"invalid block type", be16s({3, 0, 1, 1, 0}) + Bytes{0x22, 0}, false},
      {"block header past the data", be16s({2, 0, 1}), false},
      {"position word past the data", be16s({1, 0, 1, 2, 1}) + Bytes{0x22, 0x00}, true},
      {"entry data past the data", be16s({2, 0, 1, 8, 1, 1}) + Bytes{1, 2}, false},
      {"row beyond the picture", be16s({1, 0, 1, 1, 4}) + Bytes{0x22, 0}, false},
      {"row_count past the last row", be16s({1, 0, 3, 1, 0}) + Bytes{1, 2, 3, 0}, false},
      {"bytes past the end of back", be16s({2, 0, 1, 2, 1, 3}) + Bytes{1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Movie movie = movie_with(1, 2, 2, good + c.tail);
    EXPECT_EQ(apply(movie, 0), 0);
    EXPECT_EQ(movie.front, Bytes(4, 0xF0));  // not exchanged
    Bytes want = expected_back(4, {{0, 0x11}});
    if (c.first_entry_kept) want[1] = 0x22;
    EXPECT_EQ(movie.back, want);
  }
}

TEST(ApplyDelta, AllCountsAtTheirLargestAreRefusedQuickly) {
  const Bytes delta = be16s({2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}) + Bytes(64, 0xFF);
  Movie movie = movie_with(8, 2, 2, delta);
  EXPECT_EQ(apply(movie, 0), 0);
  EXPECT_EQ(movie.back, Bytes(32, 0x0F));
}

TEST(ApplyDelta, RefusesAnIndexWithNoDelta) {
  Movie movie = movie_with(1, 2, 1, be16s({0}));
  for (int index : {-1, 1, 32767}) {
    EXPECT_EQ(apply(movie, index), 0);
    EXPECT_EQ(movie.front, Bytes(2, 0xF0));
  }
}

TEST(ApplyDelta, RefusesARecordOfAnotherShape) {
  const Bytes delta = be16s({1, 0, 1, 1, 0}) + Bytes{0x11, 0} + be16s({0});
  Movie movie = movie_with(1, 2, 2, delta);
  ChangedRows fewer_rows, wider_rows;
  clear_changed_rows(fewer_rows, 1, 2);
  clear_changed_rows(wider_rows, 2, 1000);
  for (ChangedRows* changed : {&fewer_rows, &wider_rows}) {
    EXPECT_EQ(apply_delta(movie, 0, *changed), 0);
    EXPECT_EQ(movie.back, Bytes(4, 0x0F));
  }
}

TEST(ApplyDelta, RecordsOnlyTheBytesWhoseValueChanged) {
  // back holds 0x0F everywhere.
  struct Case {
    const char* name;
    unsigned planes, row_bytes, h;
    Bytes delta;
    std::vector<std::pair<unsigned, unsigned>> want;
  };
  const Case cases[] = {
      {"a store of the bytes already there", 2, 4, 2, be16s({2, 0, 1, 2, 1, 4}) + Bytes{0x0F, 0x0F, 0x0F, 0x0F} + be16s({0}),
       {}},
      {"an exclusive or with zeros", 2, 4, 2, be16s({2, 1, 1, 2, 1, 0}) + Bytes{0, 0, 0, 0} + be16s({0}), {}},
      {"two changes far apart on one row, the bytes between stored as they were", 2, 8, 2,
       be16s({2, 0, 1, 6, 1, 1}) + Bytes{0x0F, 0xAA, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0xBB} +
           be16s({0}),
       {{0, 2}, {0, 6}}},
      {"a change in one plane of the second row of an entry", 3, 4, 3,
       be16s({1, 0, 2, 1, 1}) + Bytes{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x3C} + be16s({0}), {{1, 1}}},
      {"an entry that runs past the end of its plane row", 1, 4, 2,
       be16s({2, 0, 1, 4, 1, 2}) + Bytes{0x0F, 0x11, 0x22, 0x0F} + be16s({0}), {{0, 3}, {1, 0}}},
      {"sixteen and more bytes, changed at both ends", 2, 40, 1,
       be16s({2, 0, 1, 20, 1, 10}) + Bytes{0x10} + Bytes(18, 0x0F) + Bytes{0x20} + Bytes(20, 0x0F) + be16s({0}),
       {{0, 10}, {0, 29}}},
      {"more than 64 bytes in one plane row, changed at both ends and after the 64th", 1, 100, 1,
       be16s({2, 0, 1, 80, 1, 10}) + Bytes{0x10} + Bytes(69, 0x0F) + Bytes{0x20} + Bytes(8, 0x0F) + Bytes{0x30} +
           be16s({0}),
       {{0, 10}, {0, 80}, {0, 89}}},
      {"a wide picture: columns in groups of four", 1, 600, 1,
       be16s({2, 0, 1, 2, 1, 596}) + Bytes{0x0F, 0x01} + be16s({0}), {{0, 596}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Movie movie = movie_with(c.planes, c.row_bytes, c.h, c.delta);
    ChangedRows changed;
    EXPECT_EQ(apply(movie, 0, &changed), 1);
    EXPECT_EQ(marked(changed, c.h), c.want);
  }
}

// The walk without writing: where and why it stops short, and that
// apply_delta abandons the delta exactly at the faults that stop it.
TEST(CheckDelta, TellsWhereAndWhyTheWalkStopsShort) {
  // 12 bytes: stores 0x11 at offset 0 of a 1-plane picture of 2 x 2 bytes.
  const Bytes good = be16s({1, 0, 1, 1, 0}) + Bytes{0x11, 0};
  struct Case {
    const char* name;
    Bytes delta;
    DeltaFault fault;
    std::uint64_t at;
    std::uint64_t unread;
  };
  const std::vector<Case> cases = {
      {"an end word", good + be16s({0}), DeltaFault::none, 0, 0},
      {"an end word and zeros", good + be16s({0, 0, 0}), DeltaFault::none, 0, 0},
      {"no end word", good, DeltaFault::none, 0, 0},
      {"data after the end word", good + be16s({0, 0, 5}), DeltaFault::ends_early, 12, 4},
      {"a first word of 0 before the blocks", be16s({0}) + good, DeltaFault::ends_early, 0, 12},
      {"invalid block type", good + be16s({3, 0, 1, 1, 0}) + Bytes{0x22, 0}, DeltaFault::unknown_block, 12, 0},
      {"block header past the data", good + be16s({2, 0, 1}), DeltaFault::data_ends, 12, 0},
      {"position word past the data", good + be16s({1, 0, 1, 2, 1}) + Bytes{0x22, 0x00}, DeltaFault::data_ends, 23, 0},
      {"entry data past the data", good + be16s({2, 0, 1, 2, 1, 0}) + Bytes{1}, DeltaFault::data_ends, 22, 0},
      {"row beyond the picture", good + be16s({1, 0, 1, 1, 4}) + Bytes{0x22, 0}, DeltaFault::outside_picture, 20, 0},
      {"row_count past the last row", good + be16s({1, 0, 3, 1, 0}) + Bytes{1, 2, 3, 0}, DeltaFault::outside_picture,
       20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Movie movie = movie_with(1, 2, 2, c.delta);
    const DeltaCheck check = check_delta(movie, 0);
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.at, c.at);
    EXPECT_EQ(check.unread, c.unread);
    const bool abandoned = c.fault != DeltaFault::none && c.fault != DeltaFault::ends_early;
    EXPECT_EQ(apply(movie, 0), abandoned ? 0 : 1);
    // The movie's list: the delta's data is the whole file here, so the
    // byte of the file is the offset in the data.
    const std::vector<DamagedDelta> damaged = damaged_deltas(movie);
    if (c.fault == DeltaFault::none) {
      EXPECT_TRUE(damaged.empty());
    } else {
      ASSERT_EQ(damaged.size(), 1u);
      EXPECT_EQ(damaged[0].index, 0);
      EXPECT_EQ(damaged[0].at, c.at);
    }
  }
  Movie movie = movie_with(1, 2, 2, good);
  EXPECT_EQ(check_delta(movie, 1).fault, DeltaFault::none);
  EXPECT_EQ(check_delta(movie, -1).fault, DeltaFault::none);
}
