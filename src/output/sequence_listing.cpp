// The sequence listing: one line per frame file, frame number, the delta
// that made it and the duration of its ANSQ entry, right-aligned in 4, 5
// and 5 characters. The first picture, made by no delta, shows `*`; the
// first two lines are therefore always "   1     *     2" and
// "   2     0     2".
#include "output/sequence_listing.h"

#include <cstdio>
#include <span>

#include "output/whole_file.h"
#include "platform/platform.h"

std::string make_listing_name(const std::string& outfile_spec) {
  return outfile_spec + "_ansq.txt";
}

std::string listing_line(const Movie& movie, std::int64_t frame) {
  const FrameSource source = frame_source(movie, frame);
  char line[40];
  const int n = source.first_picture
                    ? std::snprintf(line, sizeof line, "%4lld %5s %5d", static_cast<long long>(frame), "*",
                                    source.duration)
                    : std::snprintf(line, sizeof line, "%4lld %5d %5d", static_cast<long long>(frame),
                                    source.delta_index, source.duration);
  return std::string(line, static_cast<std::size_t>(n));
}

int write_sequence_listing(const Movie& movie, const std::string& outfile_spec) {
  WholeFile file;
  if (!begin_whole_file(file, make_listing_name(outfile_spec), movie.file)) return 0;
  // Written in pieces of some 64 KiB, so that memory does not grow with the
  // number of frames.
  const std::int64_t frames = frame_count(movie);
  std::string text;
  // A text file: each line ends as this system ends a text line.
  const std::string line_end = platform::text_line_end();
  for (std::int64_t k = 1; k <= frames && !file.failed; ++k) {
    text += listing_line(movie, k);
    text += line_end;
    if (text.size() >= 65536 || k == frames) {
      write_whole_file(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      text.clear();
    }
  }
  return finish_whole_file(file);
}
