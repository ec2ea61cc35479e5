// The thumbnail of a movie: which frame stands for it, the size it is
// drawn at, and the picture itself, for a desktop's file manager.
//
//   const std::int64_t k = representative_frame(timing);
//   ... run the movie's frames (frame_cursor.h) up to frame k ...
//   const PictureSize size = thumbnail_size(shown_size(w, h, x, y), box);
//   ThumbnailPicture picture;
//   if (platform::try_allocating([&] { picture = thumbnail_of(*run.shown, w, h, size); })) ...
//
// The frame is the one shown halfway through the part of the play whose
// durations the file holds: a movie often opens on a title or a fade from
// black, and the middle is what a person who glanced at it would see. The
// frames an ANSQ only announces are left out of that time, so that a cut
// file announcing millions of entries is not played for its thumbnail.
#pragma once

#include <cstdint>
#include <vector>

#include "facts/shown_size.h"
#include "facts/timing.h"
#include "output/bmp_writer.h"

// A picture in rows of red, green and blue bytes, the top row first.
struct ThumbnailPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
};

// The frame shown at half the held frames' play time (frame_at_tick).
std::int64_t representative_frame(const MovieTiming& timing);

// The shown size fitted within box x box, keeping its proportions: the
// longer side becomes `box` when it is longer than that, and the other is
// scaled to it, rounded half up and at least 1. A picture that fits is
// kept at its shown size, never enlarged. A box of 0 fits nothing: the
// size is returned as it is.
PictureSize thumbnail_size(PictureSize shown, std::uint32_t box);

// The frame `dib` (width x height, as the converter writes it) drawn at
// `size`: each pixel takes the picture's pixel that the core's nearest map
// gives for its column and its row. Sizes a container: the caller catches
// a failed allocation (platform/allocation.h).
ThumbnailPicture thumbnail_of(const Dib& dib, std::uint32_t width, std::uint32_t height, PictureSize size);
