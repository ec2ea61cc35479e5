// The sequence listing: one line per frame file, frame number, the delta
// that made it and the duration of its ANSQ entry, right-aligned in 4, 5
// and 5 characters. The first two lines are fixed: the first picture is made
// by no delta, the second by delta 0.
#include "output/sequence_listing.h"

#include <cstdio>
#include <span>

#include "output/whole_file.h"

std::string make_listing_name(const std::string& outfile_spec) {
  return outfile_spec + "_ansq.txt";
}

int write_sequence_listing(const Movie& movie, const std::string& outfile_spec) {
  std::string text = "   1     *     2\n   2     0     2\n";
  char line[32];
  for (std::int32_t j = 0; j < movie.sequence_count; ++j) {
    const SequenceEntry entry = sequence_entry(movie, j);
    const int n = std::snprintf(line, sizeof line, "%4d %5d %5d\n", j + 3, entry.delta_index, entry.duration);
    text.append(line, static_cast<std::size_t>(n));
  }
  const std::span<const std::uint8_t> parts[] = {
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}};
  return save_whole_file(make_listing_name(outfile_spec), parts, movie.file);
}
