// The movie record's own operations: releasing it, its sequence entries and
// the frame numbering.
#include "movie/movie.h"

void free_movie(Movie* movie) { delete movie; }

SequenceEntry sequence_entry(const Movie& movie, std::int32_t j) {
  if (j < 0 || static_cast<std::size_t>(j) >= movie.sequence.size()) return {};
  return movie.sequence[static_cast<std::size_t>(j)];
}

FrameSource frame_source(const Movie& movie, std::int64_t frame) {
  if (frame <= 1) return {true, 0, 2};
  if (frame == 2) return {false, 0, 2};
  const SequenceEntry entry = sequence_entry(movie, static_cast<std::int32_t>(frame - 3));
  return {false, entry.delta_index, entry.duration};
}
