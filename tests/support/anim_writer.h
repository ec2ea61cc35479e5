// A small ANIM-J writer: a list of frames (one pixel value per pixel) in
// play order becomes a valid movie whose deltas are computed against the
// frame two steps back, mixing type-1 and type-2 blocks, store and XOR.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "support/iff.h"

namespace fixture {

using Pixels = std::vector<std::uint8_t>;  // width x height values, rows top first

struct MovieSource {
  unsigned width = 16, height = 1, planes = 1;
  std::optional<std::uint32_t> camg;     // no CAMG chunk when empty
  std::optional<std::vector<Rgb>> palette;  // no CMAP chunk when empty
  bool packed = true;                    // ByteRun1 body, else plain rows
  unsigned masking = 0;                  // 1: a mask row after each body row
  bool end_words = true;                 // a type-0 word closes each delta
  std::vector<Pixels> frames;            // at least two, in play order
  std::vector<int> durations;            // per sequence entry; 1 when absent
};

struct MovieParts {
  Bytes first_frame;                 // the FORM ILBM
  std::vector<Bytes> delta_forms;    // one FORM ILBM each
  std::vector<std::pair<int, int>> sequence;  // delta_index, duration
};

// Planar layout of one frame: rows of `planes` plane rows.
Bytes to_planar(const MovieSource& movie, const Pixels& pixels);

// The DLTA data turning `before` into `after` (both planar); `variant`
// varies the choice of blocks and of store or XOR.
Bytes encode_delta(const MovieSource& movie, const Bytes& before, const Bytes& after,
                   unsigned variant);

MovieParts build_movie(const MovieSource& movie);
Bytes serialize(const MovieParts& parts);
inline Bytes write_movie(const MovieSource& movie) { return serialize(build_movie(movie)); }

}  // namespace fixture
