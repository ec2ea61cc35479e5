// Playback of ANIM-J deltas on the double-buffered planar frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/movie.h"

// Where deltas have written into a planar buffer: for picture row r the
// byte columns [first[r], end[r]) of its plane rows (the same columns in
// every plane); none when first[r] >= end[r]. Columns are counted in plane
// row bytes, each eight pixels wide.
struct ChangedRows {
  std::vector<std::uint16_t> first, end;
};

// A record of `rows` picture rows with nothing changed.
void clear_changed_rows(ChangedRows& changed, std::size_t rows, std::int32_t row_bytes);

// Applies delta `delta_index` to `back`, then exchanges `front` and `back`.
// Returns 1 when the walk ended normally; 0, with the buffers not
// exchanged, when the delta is abandoned. With `changed`, every byte it
// writes into `back` (also those of a delta abandoned later) is added to
// that record.
int apply_delta(Movie& movie, std::int32_t delta_index, ChangedRows* changed = nullptr);
