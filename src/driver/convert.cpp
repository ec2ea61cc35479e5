// The first half of a run: usage text, loading, the failure report, the
// summary and the confirmation. All text goes to standard output.
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"

namespace {

const char* load_error_line(LoadResult code) {
  switch (code) {
    case LOAD_NO_MEMORY: return "Memory allocation failed.\n";
    case LOAD_CANT_OPEN: return "Unable to open the file.\n";
    case LOAD_NOT_ANIM: return "The file isn't an IFF ANIM.\n";
    case LOAD_BAD_FIRST_FRAME: return "The first frame wasn't found or wasn't valid.\n";
    case LOAD_NO_BMHD: return "The bitmap header (BMHD) wasn't found.\n";
    case LOAD_NO_BODY: return "The pixels (BODY) of the first frame weren't found.\n";
    case LOAD_TOO_MANY_PLANES: return "The number of bitplanes (more than 8) isn't supported.\n";
    case LOAD_NO_DELTAS: return "Unable to count the delta chunks.\n";
    case LOAD_BAD_DELTA: return "Unable to read the delta chunks.\n";
    case LOAD_NO_ANSQ: return "The animation sequence (ANSQ) chunk wasn't found.\n";
    case LOAD_UNDECODABLE: return "The first frame couldn't be decoded.\n";
    case LOAD_OK: break;
  }
  return "";
}

const char* mode_word(std::uint32_t view_modes) {
  if ((view_modes & MODE_HAM) != 0) return "HAM ";
  if ((view_modes & MODE_EXTRA_HALFBRITE) != 0) return "Extra Halfbright ";
  return "indexed color ";
}

}  // namespace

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

std::string load_failure_text(const std::string& movie_file, LoadResult code) {
  return "An error occurred while trying to load the movie file\n" + movie_file + "\n" + load_error_line(code) +
         "The error may indicate that the movie file is corrupt.\n";
}

void report_load_error(const std::string& movie_file, LoadResult code) {
  const std::string text = load_failure_text(movie_file, code);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string movie_summary_text(const Movie& movie) {
  char line[160];
  std::snprintf(line, sizeof line, "\n%u x %u, %u planes, ", unsigned{movie.bmhd.w}, unsigned{movie.bmhd.h},
                unsigned{movie.bmhd.nPlanes});
  std::string text = line;
  text += mode_word(movie.view_modes);
  if ((movie.view_modes & MODE_INTERLACE) != 0) text += "interlaced";
  std::snprintf(line, sizeof line, "\n%d deltas, %lld frames\n", movie.delta_count,
                static_cast<long long>(frame_count(movie)));
  return text + line;
}

int confirm_conversion(const Movie& movie) {
  const std::string summary = movie_summary_text(movie);
  std::fwrite(summary.data(), 1, summary.size(), stdout);
  std::printf("\nAbout to create %lld BMP files.\n", static_cast<long long>(frame_count(movie)));
  std::fputs("Is that OK? (y/n) ", stdout);
  std::fflush(stdout);
  const int answer = platform::read_answer_line();
  return answer == 'y' || answer == 'Y' ? 1 : 0;
}

int convert_movie(const std::string& movie_file, const std::string& outfile_spec) {
  LoadResult code = LOAD_OK;
  MoviePtr movie = load_movie(movie_file, &code);
  if (code != LOAD_OK) {
    report_load_error(movie_file, code);
    return kExitFailure;
  }
  if (!confirm_conversion(*movie)) return kExitSuccess;  // released on return
  return write_frames(std::move(movie), outfile_spec) ? kExitSuccess : kExitFailure;
}

int close_console(int status, bool output_closed) {
  bool lost = output_closed || std::ferror(stdout) != 0;
  lost = std::fclose(stdout) != 0 || lost;
  return lost ? kExitFailure : status;
}
