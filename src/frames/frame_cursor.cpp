// The frame run's one cursor (frame_cursor.h).
#include "frames/frame_cursor.h"

#include "delta/delta_player.h"
#include "movie/loader.h"

void play_frame(Movie& movie, FrameRender& render, std::int64_t frame) {
  // apply_delta refuses an index that names no loaded delta and leaves the
  // buffers as they are.
  const FrameSource source = frame_source(movie, frame);
  if (source.first_picture) return;
  apply_delta(movie, source.delta_index, changes_to_back(render, movie));
}

int start_frame_cursor(Movie& movie, FrameCursor& run) {
  run = FrameCursor{};
  if (!create_frame_render(movie, run.render)) return 0;
  run.movie = &movie;
  return 1;
}

int next_frame(FrameCursor& run) {
  if (run.movie == nullptr || run.frame >= frame_count(*run.movie)) return 0;
  ++run.frame;
  if (run.frame > 1) play_frame(*run.movie, run.render, run.frame);
  run.shown = &render_front(run.render, *run.movie);
  return 1;
}

int rewind_frames(FrameCursor& run) {
  if (run.movie == nullptr) return 0;
  run.frame = 0;
  run.shown = nullptr;
  forget_frame_images(run.render);
  if (!decode_first_frame(*run.movie)) {
    run = FrameCursor{};
    return 0;
  }
  return 1;
}
