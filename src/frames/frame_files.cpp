// Every frame in play order (frame_cursor.h), each written before the next
// is made, then the listing (frame_files.h).
#include "frames/frame_files.h"

#include <cerrno>

#include "facts/texts.h"
#include "output/bmp_writer.h"
#include "output/sequence_listing.h"
#include "platform/platform.h"

FrameFilesOutcome write_frame_files(Movie& movie, FrameCursor& run, const std::string& base, FrameFileWatch watch) {
  if (!start_frame_cursor(movie, run)) return {FrameFilesFault::no_images, "", 0, 0};
  platform::install_interrupt_cleanup();
  while (next_frame(run)) {
    std::string name = make_frame_name(base, run.frame);
    errno = 0;
    if (!write_bmp_frame(name, movie, *run.shown)) {
      const int error = errno;
      return {FrameFilesFault::frame, std::move(name), error, run.frame - 1};
    }
    if (watch.saved != nullptr) watch.saved(watch.context, name, *run.shown);
  }
  errno = 0;
  if (!write_sequence_listing(movie, base)) {
    // errno is taken before the listing's name is made.
    const int error = errno;
    return {FrameFilesFault::listing, make_listing_name(base), error, run.frame};
  }
  return {FrameFilesFault::none, "", 0, run.frame};
}

std::string frame_files_failure_text(const FrameFilesOutcome& outcome) {
  if (outcome.fault == FrameFilesFault::no_images) {
    std::string line = kNoFrameImagesLine;
    line.pop_back();
    return line;
  }
  return "Unable to save " + outcome.name;
}

std::string frame_files_failure_reason(const FrameFilesOutcome& outcome) {
  std::string text = frame_files_failure_text(outcome);
  if (outcome.fault != FrameFilesFault::no_images && outcome.error != 0) {
    text += ": " + platform::system_reason(outcome.error);
  }
  return text;
}

std::string frame_files_question(const Movie& movie) {
  return "\nAbout to create " + std::to_string(frame_count(movie)) + " BMP files.\nIs that OK? (y/n) ";
}
