#include "movie/movie.h"

void free_movie(Movie* movie) {
  if (movie == nullptr) return;
  movie->file.reset();
  // Released in a fixed order, each block only when it was obtained; the
  // views into them are never released.
  movie->path = std::string();
  movie->palette = {};
  movie->scratch = {};
  movie->body = {};
  movie->front = {};
  movie->back = {};
  movie->deltas = {};
  movie->sequence = {};
  delete movie;
}

SequenceEntry sequence_entry(const Movie& movie, std::int32_t j) {
  if (j < 0 || static_cast<std::size_t>(j) >= movie.sequence.size()) return {};
  return movie.sequence[static_cast<std::size_t>(j)];
}
