// Movie records built by hand, as far as the loader would have filled
// them, for the unit tests of the parts that work on a loaded movie. Header
// only: the fixture writer itself uses none of the converter's code.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "movie/movie.h"
#include "support/iff.h"

namespace fixture {

// A picture of w x h pixels in `planes` planes: the header's size and
// depth, and the length of a plane row (the format's, 2 x ceil(w / 16),
// unless `row_bytes` is given). No frame buffers, palette, body or deltas.
inline Movie movie_record(unsigned w, unsigned h, unsigned planes, std::optional<unsigned> row_bytes = std::nullopt) {
  Movie movie;
  movie.bmhd.w = static_cast<std::uint16_t>(w);
  movie.bmhd.h = static_cast<std::uint16_t>(h);
  movie.bmhd.nPlanes = static_cast<std::uint8_t>(planes);
  movie.row_bytes = static_cast<std::int32_t>(row_bytes.value_or(plane_row_bytes(w)));
  return movie;
}

// The palette: its colours as r, g, b bytes, and their count.
inline void set_palette(Movie& movie, const std::vector<Rgb>& palette) {
  movie.palette.clear();
  for (const Rgb& c : palette) {
    movie.palette.push_back(c.r);
    movie.palette.push_back(c.g);
    movie.palette.push_back(c.b);
  }
  movie.palette_count = static_cast<std::int32_t>(palette.size());
}

// `bytes` as the movie's file; the view of them there, for the body or a
// delta to be.
inline std::span<const std::uint8_t> set_file_bytes(Movie& movie, const Bytes& bytes) {
  movie.file_bytes.assign(bytes.begin(), bytes.end());
  return movie.file_bytes;
}

}  // namespace fixture
