// The second half of a run: every frame in sequence order (frame_source
// in movie.h says which delta makes each), then the listing.
//
// Each delta turns the frame two steps back into the next one; a frame is
// written before the next delta is applied, so the two planar buffers and
// the two output images (one following each buffer) are the only frame
// stores however long the movie.
#include <cstdio>

#include "delta/delta_player.h"
#include "driver/driver.h"
#include "output/bmp_writer.h"
#include "output/frame_render.h"
#include "output/sequence_listing.h"
#include "platform/platform.h"

std::string make_frame_name(const std::string& outfile_spec, std::int64_t frame) {
  char number[32];
  std::snprintf(number, sizeof number, ".%04lld.bmp", static_cast<long long>(frame));
  return outfile_spec + number;
}

void play_frame(Movie& movie, FrameRender& render, std::int64_t frame) {
  // An entry that names no loaded delta repeats the frame before it:
  // apply_delta refuses the index and leaves the buffers as they are.
  const FrameSource source = frame_source(movie, frame);
  if (source.first_picture) return;
  apply_delta(movie, source.delta_index, changes_to_back(render, movie));
}

namespace {

// One console line, sent at once: the names of saved frames must reach a
// pipe or file even if the run is stopped later.
void say(const char* format, const std::string& name) {
  std::printf(format, name.c_str());
  std::fflush(stdout);
}

// Saves `front` as frame k; prints its name, or the failure.
bool save_frame(const Movie& movie, FrameRender& render, const std::string& outfile_spec, std::int64_t frame) {
  const std::string name = make_frame_name(outfile_spec, frame);
  if (!write_bmp_frame(name, movie, render_front(render, movie))) {
    say("Unable to save %s\n", name);
    return false;
  }
  say("%s\n", name);
  return true;
}

}  // namespace

int write_frames(MoviePtr movie, const std::string& outfile_spec) {
  FrameRender render;
  if (!create_frame_render(*movie, render)) {
    movie.reset();
    std::fputs(kNoFrameImagesLine, stdout);
    return 0;
  }
  // From the first file on, an interrupt removes the file being written.
  platform::install_interrupt_cleanup();
  const std::int64_t frames = frame_count(*movie);
  for (std::int64_t k = 1; k <= frames; ++k) {
    if (k > 1) play_frame(*movie, render, k);
    if (!save_frame(*movie, render, outfile_spec, k)) return 0;
  }
  if (!write_sequence_listing(*movie, outfile_spec)) {
    say("Unable to save %s\n", make_listing_name(outfile_spec));
    return 0;
  }
  return 1;
}
