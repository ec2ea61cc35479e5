// animj-frames-salvage: the frames a damaged movie still holds, written as
// the converter writes a whole movie's.
//
//   animj-frames-salvage MOVIE BASENAME
//
// The dialogue is the converter's, with what is recovered and what is lost
// after the summary: the question, then each saved name. Status 0 when
// frames were written (or the answer was not yes, or the usage was shown),
// 1 when nothing could be recovered or a file could not be saved, 2 for an
// option it does not know.
#include <cstdio>
#include <string>
#include <vector>

#include "facts/command_words.h"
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
  say(frame_files_failure_reason(written));
  return kExitFailed;
}

void print_usage() {
  put("\nusage:  animj-frames-salvage <infile.movie> <outfile_spec>\n"
      "Writes the frames that a damaged Amiga ANIM-J movie still holds as a 24-bit\n"
      "BMP sequence, as animj-frames writes a whole movie's, and says what is lost.\n\n"
      "  infile.movie  the movie, cut short or with damaged bytes inside\n"
      "  outfile_spec  the basename of the frames to create\n"
      "  -h, --help    show this text\n"
      "  --version     show the version\n\n"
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

// What the command line asks for.
struct Request {
  AskedFor asked = AskedFor::nothing;
  std::vector<std::string> names;  // the movie and the base name
  std::string unknown;             // the first option it does not know
};

// -h, --help and --version in any place before "--", which ends the
// options, are answered whatever else the line holds (the first of them
// given); every other word is a name, "-" alone too.
Request read_request(const std::vector<std::string>& arguments) {
  Request request;
  bool options = true;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (options && word == "--") {
      options = false;
    } else if (options && take_asked_for(word, request.asked)) {
      // answered once the whole line is read
    } else if (options && word.size() > 1 && word[0] == '-') {
      if (request.unknown.empty()) request.unknown = word;
    } else {
      request.names.push_back(word);
    }
  }
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  const bool output_closed = platform::open_standard_descriptors();
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  const Request request = read_request(arguments);
  int status = kExitDone;
  if (request.asked == AskedFor::version) {
    put("animj-frames-salvage (animj-frames) " ANIMJ_VERSION "\n");
  } else if (request.asked == AskedFor::help) {
    print_usage();
  } else if (!request.unknown.empty()) {
    std::fprintf(stderr, "animj-frames-salvage: %s\n",
                 unknown_option_line("animj-frames-salvage", request.unknown).c_str());
    status = kExitUsage;
  } else if (request.names.size() != 2) {
    print_usage();
  } else {
    status = salvage(request.names[0], request.names[1]);
  }
  return platform::close_standard_output(output_closed) ? status : kExitFailed;
}
