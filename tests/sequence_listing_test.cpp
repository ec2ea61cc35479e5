// The listing's lines, wider frame numbers from 10000, and a listing that
// cannot be written.
#include <gtest/gtest.h>

#include <filesystem>

#include "output/sequence_listing.h"
#include "support/process.h"
#include "support/reference.h"

using namespace fixture;

namespace {

std::string read_text(const std::string& path) {
  const Bytes b = read_file(path);
  return {b.begin(), b.end()};
}

}  // namespace

TEST(SequenceListing, Lines) {
  struct Case {
    const char* name;
    std::vector<SequenceEntry> entries;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no entries", {}, "   1     *     2\n   2     0     2\n"},
      {"one entry", {{0, 5}}, "   1     *     2\n   2     0     2\n   3     0     5\n"},
      {"signed words", {{-1, -1}, {32767, -32768}},
       "   1     *     2\n   2     0     2\n   3    -1    -1\n   4 32767 -32768\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Movie movie;
    movie.sequence = c.entries;
    movie.sequence_count = static_cast<std::int32_t>(c.entries.size());
    ASSERT_EQ(write_sequence_listing(movie, dir.file("movie")), 1);
    EXPECT_EQ(read_text(dir.file("movie_ansq.txt")), listing_text(c.want));
    // The lines by themselves have no line end: the file gives them the
    // system's.
    std::string lines;
    for (std::int64_t k = 1; k <= frame_count(movie); ++k) lines += listing_line(movie, k) + "\n";
    EXPECT_EQ(lines, c.want);
  }
}

TEST(SequenceListing, FrameNumbersFrom10000AreWider) {
  TempDir dir;
  Movie movie;
  movie.sequence.assign(10000, SequenceEntry{1, 2});
  movie.sequence_count = 10000;
  ASSERT_EQ(write_sequence_listing(movie, dir.file("m")), 1);
  const std::string text = read_text(dir.file("m_ansq.txt"));
  EXPECT_NE(text.find(listing_text("\n9999     1     2\n10000     1     2\n10001     1     2\n10002     1     2\n")),
            std::string::npos);
  std::vector<std::pair<int, int>> entries(10000, {1, 2});
  EXPECT_EQ(text, listing_text(expected_listing(entries)));
}

TEST(SequenceListing, ReportsAListingThatCannotBeWritten) {
  TempDir dir;
  Movie movie;
  std::filesystem::create_directory(dir.file("taken_ansq.txt"));
  EXPECT_EQ(write_sequence_listing(movie, dir.file("taken")), 0);
  EXPECT_EQ(write_sequence_listing(movie, dir.file("missing/movie")), 0);
  EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"taken_ansq.txt"});  // no temporary file left
}
