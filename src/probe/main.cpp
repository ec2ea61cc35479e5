// animj-frames-info: loads one movie and prints what the core knows of it
// as one JSON object on standard output (movie_info.h). Exit status 0 when
// the movie loaded, 1 when it did not or the output could not be written,
// 2 for a command line it does not take.
#include <cstdio>
#include <string>
#include <vector>

#include "facts/command_words.h"
#include "facts/exit_status.h"
#include "movie/loader.h"
#include "platform/platform.h"
#include "probe/movie_info.h"

// The program's name and version, kept in the binary for `strings` and
// `what` to find.
[[gnu::used]] static const char kIdentification[] = "@(#)animj-frames-info " ANIMJ_VERSION;

namespace {

constexpr const char* kName = "animj-frames-info";

void print_usage(std::FILE* out) {
  std::fprintf(out, "Usage: %s [--frames] [--checksums] [--salvage] [--] MOVIE\n", kName);
  std::fputs(
      "\n"
      "Loads an Amiga IFF ANIM movie with ANIM-J deltas and prints its facts as\n"
      "one JSON object: the picture's size, depth and mode, the pixel shape and\n"
      "tick rate of its screen (each with where it was read), the deltas, the\n"
      "frames and their timing; or, for a movie that does not load, the\n"
      "converter's reason. Status 0 when the movie loaded, 1 when it did not.\n"
      "\n"
      "Options:\n"
      "  --frames      list every frame too: its delta, duration and start tick\n"
      "  --checksums   every frame's MD5 and SHA-256 of its pixels (rgb24, top row\n"
      "                first), as ffmpeg's framemd5 gives them for a lossless film\n"
      "  --salvage     what can be recovered from a damaged movie, and its facts\n"
      "  -h, --help    show this text\n"
      "  --version     show the version\n"
      "\n"
      "The fields are described in animj-frames-info(1).\n",
      out);
}

struct Request {
  AskedFor asked = AskedFor::nothing;
  InfoParts parts;
  bool salvage = false;
  std::vector<std::string> movies;
};

// The options in any place before "--", which ends them; -h, --help or
// --version among them is answered whatever else the line holds (the
// first of them given). False for anything else, with the line to say in
// `problem` for an unknown option ("" for the usage).
bool read_request(const std::vector<std::string>& arguments, Request& request, std::string& problem) {
  bool options = true;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (options && word == "--") {
      options = false;
    } else if (options && word == "--frames") {
      request.parts.list_frames = true;
    } else if (options && word == "--checksums") {
      request.parts.checksums = true;
    } else if (options && word == "--salvage") {
      request.salvage = true;
    } else if (options && take_asked_for(word, request.asked)) {
      // answered once the whole line is read
    } else if (options && word.size() > 1 && word[0] == '-') {
      if (problem.empty()) problem = unknown_option_line(kName, word);
    } else {
      request.movies.push_back(word);
    }
  }
  if (request.asked != AskedFor::nothing) return true;
  return problem.empty() && request.movies.size() == 1;
}

int print_movie_info(const std::string& name, const InfoParts& parts) {
  JsonWriter json{stdout, {}, false, {}};
  LoadResult code = LOAD_OK;
  std::string detail;
  const MoviePtr movie = load_movie(name, &code, &detail);
  if (code != LOAD_OK) {
    write_load_failure(json, name, code, detail);
    return kExitFailed;
  }
  return write_movie_info(json, name, *movie, parts) ? kExitDone : kExitFailed;
}

// Exit status 0 when anything could be recovered.
int print_salvage_info(const std::string& name, const InfoParts& parts) {
  JsonWriter json{stdout, {}, false, {}};
  SalvageReport report;
  const MoviePtr movie = salvage_movie(name, &report);
  const bool whole = write_salvage_info(json, name, movie.get(), report, parts);
  return movie && whole ? kExitDone : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool output_closed = platform::open_standard_descriptors();
  // A reader that goes away (`| head`) makes the writes fail, and the
  // status says so, as for any output that could not be written.
  platform::fail_writes_to_closed_pipes();
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  Request request;
  int status = kExitDone;
  std::string problem;
  if (!read_request(arguments, request, problem)) {
    if (problem.empty()) {
      print_usage(stderr);
    } else {
      std::fprintf(stderr, "%s: %s\n", kName, problem.c_str());
    }
    return kExitUsage;
  }
  if (request.asked == AskedFor::help) {
    print_usage(stdout);
  } else if (request.asked == AskedFor::version) {
    std::printf("%s (animj-frames) %s\n", kName, ANIMJ_VERSION);
  } else {
    status = request.salvage ? print_salvage_info(request.movies[0], request.parts)
                             : print_movie_info(request.movies[0], request.parts);
  }
  return platform::close_standard_output(output_closed) ? status : kExitFailed;
}
