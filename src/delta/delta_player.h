// Playback of ANIM-J deltas on the double-buffered planar frames.
#pragma once

#include <cstdint>

#include "movie/movie.h"

// Applies delta `delta_index` to `back`, then exchanges `front` and `back`.
// Returns 1 when the walk ended normally; 0, with the buffers not
// exchanged, when the delta is abandoned.
int apply_delta(Movie& movie, std::int32_t delta_index);
