// Playback of ANIM-J deltas on the double-buffered planar frames.
#pragma once

#include <cstdint>

#include "delta/change_record.h"
#include "movie/movie.h"

// Applies delta `delta_index` to `back`, then exchanges `front` and `back`.
// Returns 1 when the walk ended normally; 0, with the buffers not
// exchanged, when the delta is abandoned or the movie has no delta of that
// index. Every byte whose value it changes in `back` (also those of a delta
// abandoned later) is marked in `changed`, a record of the movie's rows
// (clear_changed_rows with its h and row_bytes); with a record of any other
// shape nothing is applied.
int apply_delta(Movie& movie, std::int32_t delta_index, ChangedRows& changed);
