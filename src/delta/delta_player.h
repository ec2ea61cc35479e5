// Playback of ANIM-J deltas on the double-buffered planar frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/movie.h"

// Where deltas have changed a planar buffer: bit g of picture row r's words
// is set when a byte of column group g (byte columns g x 2^group_shift
// onward, the same columns in every plane) took a new value. Columns are
// counted in plane row bytes, each eight pixels wide. A row has at most
// kMostGroups groups: one column each up to 2048 pixels.
inline constexpr std::size_t kMostGroups = 256;
struct ChangedRows {
  unsigned group_shift = 0;
  std::size_t groups = 0;         // per row: ceil(row_bytes / 2^group_shift)
  std::size_t words_per_row = 0;  // ceil(groups / 64)
  std::vector<std::uint64_t> bits;  // row r at r x words_per_row
};

// A record of `rows` picture rows with nothing changed.
void clear_changed_rows(ChangedRows& changed, std::size_t rows, std::int32_t row_bytes);

// Applies delta `delta_index` to `back`, then exchanges `front` and `back`.
// Returns 1 when the walk ended normally; 0, with the buffers not
// exchanged, when the delta is abandoned. With `changed`, every byte whose
// value it changes in `back` (also those of a delta abandoned later) is
// added to that record.
int apply_delta(Movie& movie, std::int32_t delta_index, ChangedRows* changed = nullptr);
