// Every frame in play order (frame_cursor.h), each written before the next
// is made, then the listing (frame_files.h).
#include "frames/frame_files.h"

#include <cstdio>

#include "facts/texts.h"
#include "frames/frame_cursor.h"
#include "output/bmp_writer.h"
#include "output/sequence_listing.h"
#include "platform/platform.h"

namespace {

// One console line, sent at once: the names of saved frames must reach a
// pipe or file even if the run is stopped later.
void say(const char* format, const std::string& name) {
  std::printf(format, name.c_str());
  std::fflush(stdout);
}

// Saves `front` as frame k; prints its name, or the failure.
bool save_frame(const FrameCursor& run, const std::string& outfile_spec) {
  const std::string name = make_frame_name(outfile_spec, run.frame);
  if (!write_bmp_frame(name, *run.movie, *run.shown)) {
    say("Unable to save %s\n", name);
    return false;
  }
  say("%s\n", name);
  return true;
}

}  // namespace

int write_frames(MoviePtr movie, const std::string& outfile_spec) {
  FrameCursor run;
  if (!start_frame_cursor(*movie, run)) {
    movie.reset();
    std::fputs(kNoFrameImagesLine, stdout);
    return 0;
  }
  // From the first file on, an interrupt removes the file being written.
  platform::install_interrupt_cleanup();
  while (next_frame(run)) {
    if (!save_frame(run, outfile_spec)) return 0;
  }
  if (!write_sequence_listing(*movie, outfile_spec)) {
    say("Unable to save %s\n", make_listing_name(outfile_spec));
    return 0;
  }
  return 1;
}
