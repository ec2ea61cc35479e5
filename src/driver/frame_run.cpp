// The second half of a run: every frame in sequence order, then the
// listing.
//
//   frame 1        the first picture as decoded
//   frame 2        delta 0 applied
//   frame j + 3    the delta named by sequence entry j, in stored order
//
// Each delta turns the frame two steps back into the next one; a frame is
// written before the next delta is applied, so the two planar buffers and
// one Dib are the only frame stores however long the movie.
#include <cstdio>

#include "delta/delta_player.h"
#include "driver/driver.h"
#include "output/bmp_writer.h"
#include "output/sequence_listing.h"
#include "output/whole_file.h"

std::string make_frame_name(const std::string& outfile_spec, long long frame) {
  char number[32];
  std::snprintf(number, sizeof number, ".%04lld.bmp", frame);
  return outfile_spec + number;
}

namespace {

// One console line, sent at once: the names of saved frames must reach a
// pipe or file even if the run is stopped later.
void say(const char* format, const std::string& name) {
  std::printf(format, name.c_str());
  std::fflush(stdout);
}

// Saves `front` as frame k; prints its name, or the failure.
bool save_frame(Movie& movie, Dib& dib, const std::string& outfile_spec, long long frame) {
  const std::string name = make_frame_name(outfile_spec, frame);
  if (!write_bmp_frame(name, movie, dib)) {
    say("Unable to save %s\n", name);
    return false;
  }
  say("%s\n", name);
  return true;
}

}  // namespace

int write_frames(MoviePtr movie, const std::string& outfile_spec) {
  Dib dib;
  if (!create_dib(movie->bmhd.w, movie->bmhd.h, dib)) {
    movie.reset();
    std::fputs("Couldn't allocate a DIB for the frames!\n", stdout);
    return 0;
  }
  // From the first file on, an interrupt removes the file being written.
  install_interrupt_cleanup();
  if (!save_frame(*movie, dib, outfile_spec, 1)) return 0;
  apply_delta(*movie, 0);
  if (!save_frame(*movie, dib, outfile_spec, 2)) return 0;

  for (std::int32_t j = 0; j < movie->sequence_count; ++j) {
    // An entry that names no loaded delta repeats the frame before it.
    const std::int32_t index = sequence_entry(*movie, j).delta_index;
    if (index >= 0 && index < movie->delta_count) apply_delta(*movie, index);
    if (!save_frame(*movie, dib, outfile_spec, j + 3LL)) return 0;
  }

  if (!write_sequence_listing(*movie, outfile_spec)) {
    say("Unable to save %s\n", make_listing_name(outfile_spec));
    return 0;
  }
  return 1;
}
