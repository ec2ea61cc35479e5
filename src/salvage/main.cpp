// animj-frames-salvage: the frames a damaged movie still holds, written as
// the converter writes a whole movie's.
//
//   animj-frames-salvage MOVIE BASENAME
//
// The dialogue is the converter's, with what is recovered and what is lost
// after the summary: the question, then each saved name. Status 0 when
// frames were written (or the answer was not yes, or the usage was shown),
// 1 when nothing could be recovered or a file could not be saved.
#include <cstdio>
#include <string>
#include <vector>

#include "facts/exit_status.h"
#include "facts/texts.h"
#include "frames/frame_files.h"
#include "platform/platform.h"
#include "recovery/salvage.h"

[[gnu::used]] static const char kIdentification[] = "@(#)animj-frames-salvage " ANIMJ_VERSION;

namespace {

void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// One console line, sent at once, as the converter sends it: the names of
// saved frames reach a pipe or file even if the run is stopped later.
void say(const std::string& line) {
  put(line);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void say_saved(void*, const std::string& name, const Dib&) { say(name); }

// The frames recovered and the listing, a line for each frame written or
// the line of the save that failed. Owns the Movie from here.
int write_recovered_frames(MoviePtr movie, const std::string& outfile_spec) {
  FrameCursor run;
  const FrameFilesOutcome written = write_frame_files(*movie, run, outfile_spec, {say_saved, nullptr});
  if (written.fault == FrameFilesFault::none) return kExitDone;
  // The movie is let go first: when its images could not be had, the line
  // needs the memory.
  run = FrameCursor{};
  movie.reset();
  say(frame_files_failure_text(written));
  return kExitFailed;
}

void print_usage() {
  put("\nusage:  animj-frames-salvage <infile.movie> <outfile_spec>\n"
      "Writes the frames that a damaged Amiga ANIM-J movie still holds as a 24-bit\n"
      "BMP sequence, as animj-frames writes a whole movie's, and says what is lost.\n\n"
      "  infile.movie  the movie, cut short or with damaged bytes inside\n"
      "  outfile_spec  the basename of the frames to create\n\n"
      "A movie that is whole is converted as animj-frames converts it.\n"
      "See animj-frames-salvage(1).\n");
}

int salvage(const std::string& movie_file, const std::string& outfile_spec) {
  SalvageReport report;
  MoviePtr movie = salvage_movie(movie_file, &report);
  if (!movie) {
    put(salvage_refusal_text(movie_file, report.reason));
    return kExitFailed;
  }
  put(movie_summary_text(*movie));
  put(salvage_summary_lines(*movie, report));
  put(frame_files_question(*movie));
  std::fflush(stdout);
  const int answer = platform::read_answer_line();
  if (answer != 'y' && answer != 'Y') return kExitDone;
  return write_recovered_frames(std::move(movie), outfile_spec);
}

}  // namespace

int main(int argc, char** argv) {
  const bool output_closed = platform::open_standard_descriptors();
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  int status = kExitDone;
  if (arguments.size() == 2 && arguments[1] == "--version") {
    put("animj-frames-salvage (animj-frames) " ANIMJ_VERSION "\n");
  } else if (arguments.size() != 3) {
    print_usage();
  } else {
    status = salvage(arguments[1], arguments[2]);
  }
  bool lost = output_closed || std::ferror(stdout) != 0;
  lost = std::fclose(stdout) != 0 || lost;
  return lost ? kExitFailed : status;
}
