// The frame run's one cursor (frame_cursor.h).
#include "frames/frame_cursor.h"

#include "delta/delta_player.h"
#include "movie/loader.h"

// Steps a movie through its frames by applying deltas to the movie's own buffers, so frames can
// only be played in order. Playing and rendering are separate steps: a caller may play several
// frames and render only the last.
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

int play_next_frame(FrameCursor& run) {
  if (run.movie == nullptr || run.frame >= frame_count(*run.movie)) return 0;
  ++run.frame;
  // Frame 1 applies no delta: its picture must already be in the buffers.
  if (run.frame > 1) play_frame(*run.movie, run.render, run.frame);
  run.shown = nullptr;
  return 1;
}

void render_played_frame(FrameCursor& run) {
  if (run.movie == nullptr || run.frame == 0) return;
  run.shown = &render_front(run.render, *run.movie);
}

int next_frame(FrameCursor& run) {
  if (!play_next_frame(run)) return 0;
  render_played_frame(run);
  return 1;
}

int rewind_frames(FrameCursor& run) {
  if (run.movie == nullptr) return 0;
  run.frame = 0;
  run.shown = nullptr;
  forget_frame_images(run.render);
  // The deltas have changed the buffers, so the first picture is decoded afresh; on failure the
  // cursor is emptied and later calls return 0.
  if (!decode_first_frame(*run.movie)) {
    run = FrameCursor{};
    return 0;
  }
  return 1;
}
