// The movie record's own operations: releasing it, its sequence entries and
// the frame numbering.
#include "movie/movie.h"

#include <algorithm>

void free_movie(Movie* movie) { delete movie; }

std::int64_t held_sequence_entries(const Movie& movie) {
  if (movie.sequence_bytes.empty()) return static_cast<std::int64_t>(movie.sequence.size());
  return static_cast<std::int64_t>((movie.sequence_bytes.size() + 3) / 4);
}

SequenceEntry sequence_entry(const Movie& movie, std::int32_t j) {
  if (j < 0 || j >= held_sequence_entries(movie)) return {};
  if (movie.sequence_bytes.empty()) return movie.sequence[static_cast<std::size_t>(j)];
  // Two big-endian words, delta_index and duration; an entry cut by the
  // end of the file keeps the bytes it has, and the rest are zero.
  ByteCursor in = ByteCursor::at(movie.sequence_bytes, 4 * static_cast<std::uint64_t>(j));
  const std::span<const std::uint8_t> held = in.take_up_to(4);
  std::uint8_t entry[4] = {0, 0, 0, 0};
  std::copy(held.begin(), held.end(), entry);
  return {static_cast<std::int16_t>(read_be16(entry)), static_cast<std::int16_t>(read_be16(entry + 2))};
}

FrameSource frame_source(const Movie& movie, std::int64_t frame) {
  if (frame <= 1) return {true, 0, 2};
  if (frame == 2) return {false, 0, 2};
  const SequenceEntry entry = sequence_entry(movie, static_cast<std::int32_t>(frame - 3));
  return {false, entry.delta_index, entry.duration};
}
