// Byte order helpers and the sequence entries the record does not store.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "movie/byte_order.h"
#include "movie/movie.h"

TEST(ByteOrder, ReadBe16IsUnsigned) {
  const std::uint8_t bytes[] = {0xFF, 0xFE};
  EXPECT_EQ(read_be16(bytes), 65534);
}

TEST(ByteOrder, SwapBytes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    int width, count;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      {"two words", {0x12, 0x34, 0x56, 0x78}, 2, 2, {0x34, 0x12, 0x78, 0x56}},
      {"one long", {0x00, 0x00, 0x08, 0x00}, 4, 1, {0x00, 0x08, 0x00, 0x00}},
      {"three-byte groups", {1, 2, 3, 4, 5, 6}, 3, 2, {3, 2, 1, 6, 5, 4}},
      {"width 0", {1, 2, 3, 4}, 0, 4, {1, 2, 3, 4}},
      {"width 1", {1, 2, 3, 4}, 1, 4, {1, 2, 3, 4}},
      {"count 0", {1, 2, 3, 4}, 2, 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data = c.data;
    swap_bytes(data.data(), c.width, c.count);
    EXPECT_EQ(data, c.want);
  }
  std::uint32_t word = 0;
  const std::uint8_t big_endian[] = {0x00, 0x00, 0x08, 0x00};
  std::memcpy(&word, big_endian, 4);
  swap_bytes(&word, 4, 1);
  // A reversal: the file's number on a little-endian host, its mirror on a
  // big-endian one.
  EXPECT_EQ(word, std::endian::native == std::endian::little ? 0x800u : 0x80000u);
}

TEST(SequenceEntry, EntriesBeyondTheStoredOnesAreZero) {
  Movie movie;
  movie.sequence = {{3, 7}};
  movie.sequence_count = 3;
  EXPECT_EQ(sequence_entry(movie, 0).delta_index, 3);
  EXPECT_EQ(sequence_entry(movie, 0).duration, 7);
  EXPECT_EQ(sequence_entry(movie, 2).delta_index, 0);
  EXPECT_EQ(sequence_entry(movie, 2).duration, 0);
}
