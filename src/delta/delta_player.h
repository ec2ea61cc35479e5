// Playback of ANIM-J deltas on the double-buffered planar frames.
#pragma once

#include <cstdint>
#include <vector>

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

// How the walk of a delta's blocks ends short of its stored size.
enum class DeltaFault {
  none,             // at an end word with only zeros after it, or at the size
  unknown_block,    // a block type other than 0, 1 or 2: abandoned there
  data_ends,        // a block's header or an entry runs past the data: abandoned there
  outside_picture,  // an entry would write past the picture's last row: abandoned there
  ends_early,       // an end word with data after it that is not all zero: applied up to it
};

struct DeltaCheck {
  DeltaFault fault = DeltaFault::none;
  std::uint64_t at = 0;      // the offset in the delta's data of the word where it went wrong
  std::uint64_t unread = 0;  // ends_early: the bytes after the end word, up to the stored size
};

// Walks delta `delta_index` as apply_delta does, on a picture of the
// movie's shape, writing nothing: apply_delta returns 0 exactly when the
// fault is unknown_block, data_ends or outside_picture. No fault for an
// index the movie lacks.
DeltaCheck check_delta(const Movie& movie, std::int32_t delta_index);

// A delta that is applied only in part: its index (from 0), the byte of
// the file where its walk goes wrong (the offset in its data when the data
// is not in the movie's file bytes), and the check.
struct DamagedDelta {
  std::int32_t index = 0;
  std::uint64_t at = 0;
  DeltaCheck check;
};

// Every such delta of the movie, in order.
std::vector<DamagedDelta> damaged_deltas(const Movie& movie);
