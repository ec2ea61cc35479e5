// The frame run: a movie's frames in play order, each made from the one
// before, for every face that shows or writes them.
//
//   FrameCursor run;
//   if (start_frame_cursor(movie, run))
//     while (next_frame(run)) { /* run.frame, *run.shown */ }
//
// Frame 1 is the first picture as decoded; frame 2 is made by delta 0;
// frame j + 3 by the delta of sequence entry j (frame_source, movie.h). A
// delta turns the frame two steps back into the next one, so only the
// movie's two planar buffers and the cursor's two images are held, however
// long the movie; going back means starting again from frame 1, which
// decodes the first picture into the same buffers and allocates nothing.
#pragma once

#include <cstdint>

#include "movie/movie.h"
#include "output/bmp_writer.h"
#include "output/frame_render.h"

struct FrameCursor {
  Movie* movie = nullptr;      // a view: the caller owns the movie
  FrameRender render;
  std::int64_t frame = 0;      // the frame made last; 0 before the first
  const Dib* shown = nullptr;  // its image; none before the first
};

// Prepares the run of `movie`, whose first picture is decoded (as a loaded
// movie's is). Returns 0, with nothing held, when the images cannot be had.
int start_frame_cursor(Movie& movie, FrameCursor& run);

// Makes the next frame in play order and counts it in run.frame. Returns
// 1, or 0 once the last frame has been made.
int next_frame(FrameCursor& run);

// The play-only step: plays the next frame on the planar buffers and
// counts it in run.frame, without rendering it (run.shown is then none).
// A run that starts at frame k plays the k - 1 before it so; what their
// deltas wrote is recorded, and next_frame renders it with its own.
// Returns 1, or 0 once the last frame has been made.
int play_next_frame(FrameCursor& run);

// Renders the frame played last: run.shown is its image.
void render_played_frame(FrameCursor& run);

// Back to before frame 1. Returns 1, or 0 when the first picture does not
// decode again (it did when the movie loaded).
int rewind_frames(FrameCursor& run);

// Brings `front` from frame k - 1 to frame k (k >= 2) by the delta that
// frame_source names, if the movie has it; what it writes is recorded for
// the renderer. An entry that names no loaded delta repeats the frame
// before it.
void play_frame(Movie& movie, FrameRender& render, std::int64_t frame);
