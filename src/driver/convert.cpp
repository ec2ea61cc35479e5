// A run: usage text, loading, the failure report, the summary and the
// confirmation, then the frame files with a line for each. All text goes
// to standard output.
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"

void print_usage(const char* program) {
  std::printf("\nusage:  %s <infile.movie> <outfile_spec>\n", program);
  std::fputs(
      "Converts an Amiga ANIM-J movie to a 24-bit Windows BMP sequence.\n\n"
      "  infile.movie  the filename of the movie to convert\n"
      "  outfile_spec  the basename of the frames to create\n\n"
      "An outfile_spec of 'c:\\frames\\movie' will create frames 'movie.0001.bmp', "
      "'movie.0002.bmp', etc. in the c:\\frames directory.\n\n",
      stdout);
  std::fputs(
      "ANIM-J movies were created by programs called 'pilbm' and 'dilbm' and were "
      "played by a program called 'movie'.\n",
      stdout);
}

void report_load_error(const std::string& movie_file, LoadResult code) {
  const std::string text = load_failure_text(movie_file, code);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

int confirm_conversion(const Movie& movie) {
  const std::string summary = movie_summary_text(movie);
  std::fwrite(summary.data(), 1, summary.size(), stdout);
  const std::string question = frame_files_question(movie);
  std::fwrite(question.data(), 1, question.size(), stdout);
  std::fflush(stdout);
  const int answer = platform::read_answer_line();
  return answer == 'y' || answer == 'Y' ? 1 : 0;
}

namespace {

// One console line, sent at once: the names of saved frames must reach a
// pipe or file even if the run is stopped later.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void say_saved(void*, const std::string& name, const Dib&) { say(name); }

}  // namespace

int write_frames(MoviePtr movie, const std::string& outfile_spec) {
  FrameCursor run;
  const FrameFilesOutcome written = write_frame_files(*movie, run, outfile_spec, {say_saved, nullptr});
  if (written.fault == FrameFilesFault::none) return 1;
  // The movie is let go first: when its images could not be had, the line
  // needs the memory.
  run = FrameCursor{};
  movie.reset();
  say(frame_files_failure_text(written));
  return 0;
}

int convert_movie(const std::string& movie_file, const std::string& outfile_spec) {
  LoadResult code = LOAD_OK;
  MoviePtr movie = load_movie(movie_file, &code);
  if (code != LOAD_OK) {
    report_load_error(movie_file, code);
    return kExitFailed;
  }
  if (!confirm_conversion(*movie)) return kExitDone;  // released on return
  return write_frames(std::move(movie), outfile_spec) ? kExitDone : kExitFailed;
}

int close_console(int status, bool output_closed) {
  return platform::close_standard_output(output_closed) ? status : kExitFailed;
}
