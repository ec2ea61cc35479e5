// Procedural frames for fixture movies: shapes moving over a gradient.
#pragma once

#include <cstdint>
#include <string>

#include "support/anim_writer.h"

namespace fixture {

// Frame t of a w x h scene with values below `colours`: a diagonal
// gradient, a box moving right and a bar moving down.
Pixels scene_frame(unsigned w, unsigned h, unsigned colours, unsigned t);

// `count` frames of the scene, t = 0, 1, 2, ...
std::vector<Pixels> scene_frames(unsigned w, unsigned h, unsigned colours, unsigned count);

// A movie of w x h in `planes` planes: `count` frames of the scene, with
// a palette colour for every value.
MovieSource scene_movie(unsigned w, unsigned h, unsigned planes, unsigned count);

// A movie of 16 x 2 in one plane: four frames of the scene.
MovieSource small_movie_source();

// A movie of 2048 x 2048 in one plane, six frames of 12 MiB each, whose
// frames change a band of the top rows (delta positions reach 64 KiB into
// a plane): once frame 1's name is printed, a later frame is being written
// for a while.
MovieSource large_band_source();

// small_movie_source's movie whose ANSQ holds `entries` entries, entry j
// naming delta j % (its deltas) for 1 + j % 4 ticks, written to `path` as
// the entries are made, so that a movie of a hundred million of them (a
// 400 MB file) costs the writer no more than its head. False when the
// file could not be written. The deltas the movie has in `deltas`.
bool write_long_sequence_movie(const std::string& path, std::uint32_t entries, int* deltas = nullptr);

// Palettes with a colour for every value.
std::vector<Rgb> rainbow_palette(unsigned count);

}  // namespace fixture
