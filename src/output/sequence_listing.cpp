// The sequence listing: one line per frame file, frame number, the delta
// that made it and the duration of its ANSQ entry, right-aligned in 4, 5
// and 5 characters. The first two lines are fixed: the first picture is made
// by no delta, the second by delta 0.
#include <cstdio>
#include <memory>

#include "output/output_internal.h"
#include "output/sequence_listing.h"

std::string make_listing_name(const std::string& outfile_spec) {
  return outfile_spec + "_ansq.txt";
}

int write_sequence_listing(const Movie& movie, const std::string& outfile_spec) {
  const std::string name = make_listing_name(outfile_spec);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "w"));
  if (!file) return 0;
  bool written = std::fputs("   1     *     2\n   2     0     2\n", file.get()) >= 0;
  for (std::int32_t j = 0; written && j < movie.sequence_count; ++j) {
    const SequenceEntry entry = sequence_entry(movie, j);
    written = std::fprintf(file.get(), "%4d %5d %5d\n", j + 3, entry.delta_index,
                           entry.duration) >= 0;
  }
  written = std::fflush(file.get()) == 0 && written;
  written = std::fclose(file.release()) == 0 && written;
  if (!written) remove_partial_file(name);
  return written ? 1 : 0;
}
