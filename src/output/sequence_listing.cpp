// The sequence listing: one line per frame file, frame number, the delta
// that made it and the duration of its ANSQ entry, right-aligned in 4, 5
// and 5 characters. The first two lines are fixed: the first picture is made
// by no delta, the second by delta 0.
#include "output/sequence_listing.h"

#include <cstdio>
#include <span>

#include "output/output_internal.h"
#include "output/whole_file.h"

std::string make_listing_name(const std::string& outfile_spec) {
  return outfile_spec + "_ansq.txt";
}

std::string listing_lines(const Movie& movie, std::int32_t first, std::int32_t end) {
  std::string text;
  if (first == 0) text = "   1     *     2\n   2     0     2\n";
  char line[32];
  for (std::int32_t j = first; j < end; ++j) {
    const SequenceEntry entry = sequence_entry(movie, j);
    const int n = std::snprintf(line, sizeof line, "%4d %5d %5d\n", j + 3, entry.delta_index, entry.duration);
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

int write_sequence_listing(const Movie& movie, const std::string& outfile_spec) {
  WholeFile file;
  if (!begin_whole_file(file, make_listing_name(outfile_spec), movie.file)) return 0;
  // Written in pieces of 4096 lines, so that memory does not grow with the
  // number of frames.
  constexpr std::int32_t kLinesAtOnce = 4096;
  std::int32_t j = 0;
  do {
    const std::int32_t end = movie.sequence_count - j > kLinesAtOnce ? j + kLinesAtOnce : movie.sequence_count;
    const std::string text = listing_lines(movie, j, end);
    const std::span<const std::uint8_t> parts[] = {
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}};
    write_whole_file(file, parts);
    j = end;
  } while (j < movie.sequence_count && !file.failed);
  return finish_whole_file(file);
}
