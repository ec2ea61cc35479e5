// animj-frames-thumbnail: a PNG picture of one frame of a movie, for a
// desktop's file manager to show beside its name (the .thumbnailer entry
// runs it as `animj-frames-thumbnail -s %s %i %o`).
//
//   animj-frames-thumbnail [-s SIZE] [--] MOVIE OUTPUT
//
// The frame is the one shown halfway through the movie (thumbnail.h),
// drawn at the picture's pixel shape and fitted within SIZE x SIZE. The
// PNG is written whole under a temporary name beside OUTPUT and then takes
// its name, or OUTPUT is left as it was. Exit status 0 when it was
// written, 1 when the movie did not load or the file could not be
// written, 2 for a command line it does not take.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "facts/command_words.h"
#include "facts/exit_status.h"
#include "facts/screen.h"
#include "facts/shown_size.h"
#include "facts/texts.h"
#include "facts/timing.h"
#include "frames/frame_cursor.h"
#include "movie/loader.h"
#include "output/whole_file.h"
#include "platform/allocation.h"
#include "platform/platform.h"
#include "thumbnail/png_file.h"
#include "thumbnail/thumbnail.h"

[[gnu::used]] static const char kIdentification[] = "@(#)animj-frames-thumbnail " ANIMJ_VERSION;

namespace {

constexpr const char* kName = "animj-frames-thumbnail";

// The freedesktop "large" size, for a command line without -s; and the
// largest box taken, which bounds the thumbnail's memory at 48 MiB.
constexpr std::uint32_t kDefaultSize = 256;
constexpr std::uint32_t kLargestSize = 4096;

void print_usage(std::FILE* out) {
  std::fprintf(out, "Usage: %s [-s SIZE] [--] MOVIE OUTPUT\n", kName);
  std::fputs(
      "\n"
      "Writes a PNG picture of the frame shown halfway through an Amiga IFF ANIM\n"
      "movie with ANIM-J deltas, at the pixel shape of its screen and fitted\n"
      "within SIZE x SIZE pixels (never enlarged), for a file manager's\n"
      "thumbnails. OUTPUT is written whole or not at all.\n"
      "\n"
      "Options:\n"
      "  -s, --size SIZE  the largest side, 1 to 4096 pixels (256 unless given)\n"
      "  -h, --help       show this text\n"
      "  --version        show the version\n"
      "\n"
      "See animj-frames-thumbnail(1).\n",
      out);
}

struct Request {
  AskedFor asked = AskedFor::nothing;
  std::uint32_t size = kDefaultSize;
  std::vector<std::string> names;
};

// A whole number from 1 to kLargestSize, in decimal digits alone.
bool read_size(const std::string& text, std::uint32_t& size) {
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + std::uint32_t(c - '0');
  }
  if (value < 1 || value > kLargestSize) return false;
  size = value;
  return true;
}

// Options in any place before "--", which ends them; -h, --help or
// --version among them is answered whatever else the line holds (the
// first of them given). False for anything else, with the line to say in
// `problem` for the first option that cannot be used ("" for the usage).
bool read_request(const std::vector<std::string>& arguments, Request& request, std::string& problem) {
  bool options = true;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (options && word == "--") {
      options = false;
    } else if (options && (word == "-s" || word == "--size")) {
      if (i + 1 == arguments.size()) {
        if (problem.empty()) problem = word + ": the size is missing (see " + std::string(kName) + " --help)";
        continue;
      }
      const std::string& value = arguments[++i];
      if (!read_size(value, request.size) && problem.empty()) {
        problem = word + " " + value + ": the size must be a whole number from 1 to " + std::to_string(kLargestSize);
      }
    } else if (options && take_asked_for(word, request.asked)) {
      // answered once the whole line is read
    } else if (options && word.size() > 1 && word[0] == '-') {
      if (problem.empty()) problem = unknown_option_line(kName, word);
    } else {
      request.names.push_back(word);
    }
  }
  if (request.asked != AskedFor::nothing) return true;
  return problem.empty() && request.names.size() == 2;
}

// One line on standard error, the program's name first.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kName, text.c_str());
  return kExitFailed;
}

std::string without_line_end(const char* line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Whether `output` names the movie itself, through any path or link. The
// rename is refused all the same (finish_whole_file); this says why first.
bool is_the_movie(const std::string& output, const std::string& movie_name) {
  std::error_code error;
  return std::filesystem::equivalent(output, movie_name, error) && !error;
}

int write_thumbnail(const std::string& movie_name, const std::string& output, std::uint32_t box) {
  if (is_the_movie(output, movie_name)) {
    std::fprintf(stderr, "%s: %s: is the movie %s; give the thumbnail another name\n", kName, output.c_str(),
                 movie_name.c_str());
    return kExitUsage;
  }
  LoadResult code = LOAD_OK;
  std::string detail;
  MoviePtr movie = load_movie(movie_name, &code, &detail);
  if (code != LOAD_OK) {
    return fail(movie_name + ": " + without_line_end(load_reason_line(code)) + (detail.empty() ? "" : " (" + detail + ")"));
  }
  MovieTiming timing;
  if (!platform::try_allocating([&] { timing = movie_timing(*movie); })) {
    return fail(movie_name + ": memory for the movie's timing could not be had");
  }
  const std::int64_t wanted = representative_frame(timing);
  FrameCursor run;
  if (!start_frame_cursor(*movie, run)) return fail(movie_name + ": " + without_line_end(kNoFrameImagesLine));
  while (run.frame < wanted && next_frame(run)) {
  }
  if (run.shown == nullptr) return fail(movie_name + ": the movie yields no frame");

  const std::uint32_t width = movie->bmhd.w, height = movie->bmhd.h;
  const PixelShape shape = pixel_shape(screen_facts(*movie));
  const PictureSize size = thumbnail_size(shown_size(width, height, shape.x, shape.y), box);
  ThumbnailPicture picture;
  if (!platform::try_allocating([&] { picture = thumbnail_of(*run.shown, width, height, size); })) {
    return fail(movie_name + ": memory for the thumbnail could not be had");
  }
  std::vector<std::uint8_t> png;
  std::string problem;
  if (!encode_png(picture, png, problem)) return fail(output + ": the PNG cannot be made: " + problem);

  platform::install_interrupt_cleanup();
  errno = 0;
  if (!save_whole_file(output, png, movie->file)) {
    const int error = errno;
    return fail(output + ": cannot write the thumbnail: " + platform::system_reason(error) + "; " + output +
                " is left as it was");
  }
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  const bool output_closed = platform::open_standard_descriptors();
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  Request request;
  std::string problem;
  if (!read_request(arguments, request, problem)) {
    if (problem.empty()) {
      print_usage(stderr);
    } else {
      std::fprintf(stderr, "%s: %s\n", kName, problem.c_str());
    }
    return kExitUsage;
  }
  int status = kExitDone;
  if (request.asked == AskedFor::help) {
    print_usage(stdout);
  } else if (request.asked == AskedFor::version) {
    std::printf("%s (animj-frames) %s\n", kName, ANIMJ_VERSION);
  } else {
    status = write_thumbnail(request.names[0], request.names[1], request.size);
  }
  return platform::close_standard_output(output_closed) ? status : kExitFailed;
}
