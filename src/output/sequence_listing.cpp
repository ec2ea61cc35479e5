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

std::string listing_line(const Movie& movie, std::int64_t frame) {
  if (frame == 1) return "   1     *     2\n";
  if (frame == 2) return "   2     0     2\n";
  const SequenceEntry entry = sequence_entry(movie, static_cast<std::int32_t>(frame - 3));
  char line[40];
  const int n = std::snprintf(line, sizeof line, "%4lld %5d %5d\n", static_cast<long long>(frame),
                              entry.delta_index, entry.duration);
  return std::string(line, static_cast<std::size_t>(n));
}

int write_sequence_listing(const Movie& movie, const std::string& outfile_spec) {
  WholeFile file;
  if (!begin_whole_file(file, make_listing_name(outfile_spec), movie.file)) return 0;
  // Written in pieces of some 64 KiB, so that memory does not grow with the
  // number of frames.
  const std::int64_t frames = std::int64_t{movie.sequence_count} + 2;
  std::string text;
  for (std::int64_t k = 1; k <= frames && !file.failed; ++k) {
    text += listing_line(movie, k);
    if (text.size() >= 65536 || k == frames) {
      const std::span<const std::uint8_t> parts[] = {
          {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}};
      write_whole_file(file, parts);
      text.clear();
    }
  }
  return finish_whole_file(file);
}
