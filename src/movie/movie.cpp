#include "movie/movie.h"

#include <algorithm>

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

void build_colour_lookup(Movie& movie) {
  movie.colours.fill(0);
  const std::size_t count =
      std::min<std::size_t>(movie.colours.size(), static_cast<std::size_t>(std::max(movie.palette_count, 0)));
  for (std::size_t v = 0; v < count; ++v) {
    const std::uint8_t* entry = movie.palette.data() + 3 * v;
    movie.colours[v] = std::uint32_t{entry[0]} | std::uint32_t{entry[1]} << 8 | std::uint32_t{entry[2]} << 16;
  }
}

SequenceEntry sequence_entry(const Movie& movie, std::int32_t j) {
  if (j < 0 || static_cast<std::size_t>(j) >= movie.sequence.size()) return {};
  return movie.sequence[static_cast<std::size_t>(j)];
}
