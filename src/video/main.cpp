// animj-frames-video: a film of a movie, or of the frames the converter
// wrote for a base name, every frame shown for its duration in ticks.
//
//   animj-frames-video [OPTIONS] [--] SOURCE OUTPUT [TICKS_PER_SECOND]
//   animj-frames-video --frames BASE [OPTIONS] [--] MOVIE [OUTPUT [TICKS_PER_SECOND]]
//
// Exit status 0 when the film was written (or the movie converted), 1 when
// it was not (OUTPUT is then as it was), 2 for arguments it does not take;
// a signal ends it with its own status, the temporary film removed. With
// --result FILE, the status and the reason are also written to FILE, as a
// whole file, for a program that runs this one (facts/film_request.h).
// On a terminal, standard error shows the frames encoded as they go, on
// one line that is cleared before anything else is said.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "facts/command_words.h"
#include "facts/exit_status.h"
#include "facts/film_request.h"
#include "facts/screen.h"
#include "facts/texts.h"
#include "facts/timing.h"
#include "frames/frame_files.h"
#include "movie/loader.h"
#include "output/bmp_writer.h"
#include "output/sequence_listing.h"
#include "output/whole_file.h"
#include "platform/allocation.h"
#include "platform/platform.h"
#include "video/film_check.h"
#include "video/film_formats.h"
#include "video/film_writer.h"
#include "video/frame_source.h"

// Turns a command line into a film, a conversion or both, and reports the outcome as a line of
// text and an exit status. main prepares the standard descriptors, then run checks the arguments,
// decides whether the source is a movie or a base name, and hands over to run_movie or run_base.
// Both paths fill a FilmPlan from the Film settings, open a FilmWriter with it, add the pictures
// in order with their ticks, and end in place. Refusals travel back as return values: fail prints
// the line and gives the status, which each caller returns unchanged.
[[gnu::used]] static const char kIdentification[] = "@(#)animj-frames-video " ANIMJ_VERSION;

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "animj-frames-video";

void print_usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: %s [OPTIONS] [--] SOURCE OUTPUT [TICKS_PER_SECOND]\n"
               "       %s --frames BASE [OPTIONS] [--] MOVIE [OUTPUT [TICKS_PER_SECOND]]\n",
               kName, kName);
  std::fputs(
      "\n"
      "Makes a film in which every frame is shown for its duration in ticks\n"
      "(the movie's own rate, 50 or 60 a second, or 60 for a base name, unless\n"
      "given). A duration of 0 or below is shown for one tick.\n"
      "\n"
      "SOURCE is a movie (an IFF ANIM file, known by its first bytes, whatever\n"
      "its name), whose frames go straight into the film; or the base name BASE\n"
      "of a conversion: the frames BASE.0001.bmp, BASE.0002.bmp, ... in the\n"
      "order of BASE_ansq.txt.\n"
      "\n"
      "OUTPUT's extension picks the film:\n",
      out);
  std::fputs(film_kinds_usage().c_str(), out);
  std::fputs(
      "\n"
      "Options:\n"
      "  --square      square pixels: one film pixel for each picture pixel\n"
      "  --aspect X:Y  pixels X wide to Y high (a movie's own shape otherwise)\n"
      "  --rate R      R ticks a second, as TICKS_PER_SECOND gives them\n"
      "  --result FILE also write the exit status and the reason to FILE, for a\n"
      "                program that runs this one\n"
      "  --frames BASE convert MOVIE into BASE.0001.bmp, ... and BASE_ansq.txt,\n"
      "                and keep them; without OUTPUT, only convert\n"
      "  --verify [--result FILE] [--rate R] MOVIE FILM\n"
      "                check that FILM holds MOVIE's frames, pixels and times\n"
      "  -h, --help    show this text\n"
      "  --version     show the version\n"
      "\n"
      "The film is written beside OUTPUT and renamed into place once all of it\n"
      "is written and closed; a run that fails leaves OUTPUT as it was.\n",
      out);
}

// --result FILE: where the outcome goes, and the reason it will give.
struct ResultFile {
  bool wanted = false;
  std::string name;
  std::string reason;
};
ResultFile result_file;

// ---- Progress on a terminal ----------------------------------------------------------

// The line "OUTPUT: K of N frames encoded", rewritten in place after a
// carriage return whenever the hundredth of the film done changes;
// cleared with spaces before any other line is said.
struct Progress {
  bool on = false;
  std::string name;
  std::int64_t total = 0;
  std::int64_t shown_share = -1;
  std::size_t width = 0;  // of the line on the terminal
};
Progress progress;

void start_progress(const std::string& name, std::int64_t total) {
  progress = Progress{};
  progress.on = total > 0 && platform::error_is_terminal();
  progress.name = name;
  progress.total = total;
}

void show_progress(std::int64_t done) {
  if (!progress.on) return;
  const std::int64_t share = done * 100 / progress.total;
  if (share == progress.shown_share && done != progress.total) return;
  progress.shown_share = share;
  // Built by appending in place: string sums give GCC's -Wrestrict a
  // false hit at -O3.
  std::string text = "\r";
  text.append(progress.name).append(": ").append(std::to_string(done)).append(" of ");
  text.append(std::to_string(progress.total)).append(" frames encoded");
  const std::size_t width = text.size() - 1;
  if (width < progress.width) text.append(progress.width - width, ' ');
  progress.width = std::max(progress.width, width);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void clear_progress() {
  if (progress.width == 0) return;
  std::string text = "\r";
  text.append(progress.width, ' ').push_back('\r');
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  progress.width = 0;
}

// One line on standard error, the program's name first; the reason of the
// result too.
int fail(const std::string& text, int status) {
  clear_progress();
  std::fprintf(stderr, "%s: %s\n", kName, text.c_str());
  result_file.reason = text;
  return status;
}

int usage_error() {
  print_usage(stderr);
  result_file.reason = "the command line is not one it takes (see animj-frames-video --help)";
  return kExitUsage;
}

// The _given flags tell an option with an empty value from an option that is absent: "--frames="
// sets frames_given with an empty base, which run refuses with its own message. An option given
// twice keeps its last value.
struct Request {
  bool square = false;
  std::string aspect;  // as given
  bool aspect_given = false;
  std::string frames;  // --frames BASE
  bool frames_given = false;
  std::string rate;  // --rate R
  bool rate_given = false;
  std::vector<std::string> names;
};

// Options may stand anywhere among the names, as the folder converter
// takes them; "--" ends them, so that a name after it may begin with a
// dash. -h, --help and --version are answered before (asked_for). False for a command line
// that is not taken, with the line to say in `problem` for an option it
// does not know ("" for the usage).
bool read_request(const std::vector<std::string>& arguments, Request& request, std::string& problem) {
  std::size_t i = 1;
  while (i < arguments.size()) {
    const std::string& word = arguments[i];
    const auto valued = [&](const char* option, std::string& value, bool& given) {
      const std::string name = option;
      if (word == name) {
        if (i + 1 >= arguments.size()) return -1;
        value = arguments[i + 1];
        given = true;
        i += 2;
        return 1;
      }
      if (word.rfind(name + "=", 0) == 0) {
        value = word.substr(name.size() + 1);
        given = true;
        i += 1;
        return 1;
      }
      return 0;
    };
    if (word == "--square") {
      request.square = true;
      ++i;
      continue;
    }
    int taken = valued("--aspect", request.aspect, request.aspect_given);
    if (taken == 0) taken = valued("--frames", request.frames, request.frames_given);
    if (taken == 0) taken = valued("--rate", request.rate, request.rate_given);
    if (taken == 0) taken = valued("--result", result_file.name, result_file.wanted);
    if (taken < 0) return false;
    if (taken > 0) continue;
    if (word == "--") {
      request.names.insert(request.names.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i + 1),
                           arguments.end());
      break;
    }
    if (word.size() > 1 && word[0] == '-') {
      problem = unknown_option_line(kName, word);
      return false;
    }
    request.names.push_back(word);
    ++i;
  }
  const std::size_t least = request.frames_given ? 1 : 2;
  return request.names.size() >= least && request.names.size() <= 3;
}

// "--help" or "--version" where the command line asks for either (-h is
// --help) anywhere before a "--", as an option rather than an option's
// value; the first asked; "" for neither.
std::string asked_for(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--") break;
    if (word == "-h" || word == "--help") return "--help";
    if (word == "--version") return word;
    if (word == "--aspect" || word == "--frames" || word == "--rate" || word == "--result") ++i;
  }
  return "";
}

bool ends_with(const std::string& text, const std::string& tail) {
  // The size is compared first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "NAME.DDDD.bmp" or "NAME.DDDDD.bmp": a frame's name; its base name.
std::optional<std::string> frame_base(const std::string& name) {
  if (!ends_with(name, ".bmp")) return std::nullopt;
  // The 4 is the length of ".bmp". "walk.0001.bmp" leaves the stem "walk.0001", whose last point
  // splits it into the digits "0001" and the base name "walk".
  const std::string stem = name.substr(0, name.size() - 4);
  const std::size_t point = stem.rfind('.');
  if (point == std::string::npos) return std::nullopt;
  const std::string digits = stem.substr(point + 1);
  if (digits.size() != 4 && digits.size() != 5) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return stem.substr(0, point);
}

// Follows symbolic links, so a link to a regular file counts. The error_code form does not throw
// for a name that cannot be examined; the answer is then false.
bool is_regular(const std::string& name) {
  std::error_code error;
  return fs::is_regular_file(fs::status(name, error));
}
bool is_folder(const std::string& name) {
  std::error_code error;
  return fs::is_directory(fs::status(name, error));
}
// Looks at the name itself and not at what a link leads to, so a symbolic link whose target is
// gone still counts as existing, unlike in is_regular and is_folder.
bool exists(const std::string& name) {
  std::error_code error;
  return fs::exists(fs::symlink_status(name, error));
}
// Whether both names lead to one file (through any link, hard or symbolic).
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  const bool same = fs::equivalent(a, b, error);
  // A failed comparison, such as for a name that does not exist, counts as two different files.
  return !error && same;
}

// The directory a name is in, as the film's temporary name will be.
std::string folder_of(const std::string& name) {
  // "film.mkv" gives ".", "/film.mkv" gives "/" and "out/film.mkv" gives "out". The root is a case
  // of its own because cutting at index 0 would leave an empty name.
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// For message lines that carry their own line end: fail adds one, and the text may go on after
// them.
std::string without_line_end(const char* line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string frames_word(std::int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

// Standard output was closed when the run started: its line is lost.
bool console_lost = false;

// The one line of a finished run, sent at once; false when it could not
// be written.
bool say(const std::string& line) {
  clear_progress();
  if (console_lost) {
    errno = EBADF;
    return false;
  }
  errno = 0;
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// What the film is made of, from either source.
struct Film {
  std::string output;
  FilmKind kind = FilmKind::mkv;
  std::int64_t rate = 60;
  std::uint32_t shape_x = 1;
  std::uint32_t shape_y = 1;
  // For a film of a base name whose rate or shape was not given: the note
  // that says what was taken instead, once the film is in place ("" for
  // none).
  std::string defaults_note;
};

// The frames and the listing of a base name hold nothing of the movie's
// rate or pixel shape, so what is not given is taken as 60 a second and
// square, and the note says so and how to give the movie's own.
std::string base_defaults_note(bool rate_given, bool shape_given) {
  if (rate_given && shape_given) return "";
  std::string taken, give;
  if (!rate_given) {
    taken = "60 ticks a second";
    give = "--rate R (50 for a PAL movie)";
  }
  if (!shape_given) {
    taken += std::string(taken.empty() ? "" : " and ") + "square pixels";
    give += std::string(give.empty() ? "" : " ") + "--aspect X:Y";
  }
  return std::string("note: the frames of a base name do not say the movie's ") +
         (!rate_given && !shape_given ? "rate or pixel shape" : !rate_given ? "rate" : "pixel shape") +
         "; the film is made at " + taken + " (give the movie's with " + give +
         ", or make the film from the movie)";
}

// The encoder's plan for a film of pictures `width` x `height`; the longest
// frame is the caller's to set.
FilmPlan plan_of(const Film& film, std::uint32_t width, std::uint32_t height) {
  // Leaves longest_ticks at the plan's own starting value; both callers raise it with std::max
  // over all durations before open_film gets the plan.
  FilmPlan plan;
  plan.kind = film.kind;
  plan.width = width;
  plan.height = height;
  plan.shape_x = film.shape_x;
  plan.shape_y = film.shape_y;
  plan.rate = film.rate;
  return plan;
}

// A film that was not made: OUTPUT is as it was.
int film_failed(const Film& film, const std::string& why) {
  return fail(film.output + ": " + why + "; " + film.output + " is left as it was", kExitFailed);
}

// The finished film put in place, its line printed just before: a line
// that cannot be written fails the run with the film left unnamed.
int place(FilmWriter& writer, const Film& film, const platform::FileIdentity& keep, std::int64_t frames,
          std::int64_t ticks) {
  if (!complete_film(writer)) return film_failed(film, writer.failure);
  if (!say(film.output + ": " + frames_word(frames) + ", " + std::to_string(ticks) + " ticks at " +
           std::to_string(film.rate) + " a second")) {
    const std::string reason = platform::system_reason(errno);
    abandon_film(writer);
    return film_failed(film, "the line that says the film is made could not be written to standard output: " + reason);
  }
  if (!place_film(writer, keep)) return film_failed(film, writer.failure);
  if (!film.defaults_note.empty()) std::fprintf(stderr, "%s: %s\n", kName, film.defaults_note.c_str());
  return kExitDone;
}

// ---- From a movie ------------------------------------------------------------------

Picture picture_of(const FrameCursor& run) {
  const Dib& dib = *run.shown;
  const std::uint32_t width = run.movie->bmhd.w, height = run.movie->bmhd.h;
  const std::ptrdiff_t stride = dib.stride;
  return {dib.pixels.data() + stride * (std::ptrdiff_t(height) - 1), -stride, width, height};
}

// --frames: the failure of the frame files, in the film maker's words.
int frames_failed(const FrameFilesOutcome& written, const std::string& movie_name) {
  switch (written.fault) {
    case FrameFilesFault::no_images: return fail(movie_name + ": " + without_line_end(kNoFrameImagesLine), kExitFailed);
    case FrameFilesFault::frame:
      return fail(written.name + ": cannot write the frame: " + platform::system_reason(written.error), kExitFailed);
    case FrameFilesFault::listing:
      return fail(written.name + ": cannot write the listing: " + platform::system_reason(written.error), kExitFailed);
    case FrameFilesFault::none: break;
  }
  return kExitDone;
}

int film_of_movie(Movie& movie, FrameCursor& run, const MovieTiming& timing, const Film& film) {
  FilmPlan plan = plan_of(film, movie.bmhd.w, movie.bmhd.h);
  for (std::int64_t k = 1; k <= timing.frames && k < std::int64_t(timing.starts.size()); ++k) {
    plan.longest_ticks = std::max(plan.longest_ticks, frame_ticks(timing, k));
  }
  // An indexed or Extra Halfbright movie's GIF: the movie's own colours.
  const PixelColours& colours = run.render.colours;
  if (film.kind == FilmKind::gif && !colours.ham) {
    plan.fixed_palette = true;
    make_fixed_palette(colours.palette.data(), std::size_t{1} << std::min<unsigned>(movie.bmhd.nPlanes, 8),
                       plan.palette, plan.palette_index);
  }
  FilmWriter writer;
  if (!open_film(writer, film.output, plan)) {
    return film_failed(film, writer.failure);
  }
  start_progress(film.output, timing.frames);
  while (next_frame(run)) {
    if (!add_film_frame(writer, picture_of(run), frame_ticks(timing, run.frame))) {
      return film_failed(film, writer.failure);
    }
    show_progress(run.frame);
  }
  return place(writer, film, movie.file, timing.frames, total_ticks(timing));
}

int run_movie(MoviePtr movie, const Request& request, Film film, bool has_film, bool rate_given) {
  const ScreenFacts screen = screen_facts(*movie);
  if (!rate_given) film.rate = tick_rate(screen).per_second;
  if (!request.square && !request.aspect_given) {
    const PixelShape shape = pixel_shape(screen);
    film.shape_x = shape.x;
    film.shape_y = shape.y;
  }
  MovieTiming timing;
  if (!platform::try_allocating([&] { timing = movie_timing(*movie); })) {
    return fail(request.names[0] + ": memory for the movie's timing could not be had", kExitFailed);
  }
  if (has_film && !timing_fits(timing)) {
    return fail(request.names[0] + ": " + too_long_movie_text(), kExitFailed);
  }
  FrameCursor run;
  if (request.frames_given) {
    const FrameFilesOutcome written = write_frame_files(*movie, run, request.frames);
    if (written.fault != FrameFilesFault::none) return frames_failed(written, request.names[0]);
    if (!has_film) {
      if (!say(make_listing_name(request.frames) + ": " + frames_word(frame_count(*movie)))) {
        return fail(make_listing_name(request.frames) +
                        ": the line that says the frames are written could not be written to standard output: " +
                        platform::system_reason(errno) + " (the frames are kept)",
                    kExitFailed);
      }
      return kExitDone;
    }
    if (!rewind_frames(run)) return fail(request.names[0] + ": the first picture does not decode again", kExitFailed);
  } else {
    if (!start_frame_cursor(*movie, run)) {
      return fail(request.names[0] + ": " + without_line_end(kNoFrameImagesLine), kExitFailed);
    }
    platform::install_interrupt_cleanup();
  }
  return film_of_movie(*movie, run, timing, film);
}

// ---- From a base name --------------------------------------------------------------

std::string bmp_problem_text(const std::string& name, const BmpProblem& problem) {
  // Called only with a fault other than none; that case is there for the switch and would give the
  // bare name.
  switch (problem.fault) {
    case BmpFault::missing: return name + ": missing frame file; the conversion did not finish";
    case BmpFault::folder: return name + ": is a folder, not a frame file";
    case BmpFault::unreadable: return name + ": cannot read the frame: " + problem.reason;
    case BmpFault::damaged: return name + ": not a whole 24-bit BMP file: " + problem.reason;
    case BmpFault::none: break;
  }
  return name;
}

int run_base(const std::string& base, const Film& film) {
  Listing listing;
  const ListingProblem problem = read_listing(make_listing_name(base), listing);
  const std::string& name = listing.name;
  switch (problem.fault) {
    case ListingFault::none: break;
    case ListingFault::missing:
      return fail(name + ": no listing; the conversion did not finish (animj-frames writes the listing last), or " +
                      base + " is not a base name it was given",
                  kExitFailed);
    case ListingFault::unreadable: return fail(name + ": cannot read the listing: " + problem.reason, kExitFailed);
    case ListingFault::empty: return fail(name + ": the listing is empty", kExitFailed);
    case ListingFault::bad_line:
      return fail(
          name + ": line " + std::to_string(problem.line) + " is not a listing line (frame number, delta, duration)",
          kExitFailed);
    case ListingFault::long_duration:
      return fail(name + ": line " + std::to_string(problem.line) + ": " + too_long_frame_text(), kExitFailed);
    case ListingFault::long_total:
      return fail(name + ": " + too_long_movie_text(), kExitFailed);
  }
  const auto frames = static_cast<std::int64_t>(listing.shown.size());
  // The film must not replace the listing or a frame, under any name.
  if (exists(film.output)) {
    if (same_file(film.output, name)) {
      return fail(film.output + ": is the listing " + name + "; give the film another name", kExitUsage);
    }
    for (std::int64_t k = 1; k <= frames; ++k) {
      const std::string frame = make_frame_name(base, k);
      if (same_file(film.output, frame)) {
        return fail(film.output + ": is the frame " + frame + "; give the film another name", kExitUsage);
      }
    }
  }

  BmpFrame frame;
  std::string frame_name = make_frame_name(base, 1);
  BmpProblem read = read_bmp_frame(frame_name, frame);
  if (read.fault != BmpFault::none) return fail(bmp_problem_text(frame_name, read), kExitFailed);
  FilmPlan plan = plan_of(film, frame.picture.width, frame.picture.height);
  for (const std::int64_t shown : listing.shown) plan.longest_ticks = std::max(plan.longest_ticks, shown);

  platform::install_interrupt_cleanup();
  FilmWriter writer;
  if (!open_film(writer, film.output, plan)) {
    return film_failed(film, writer.failure);
  }
  start_progress(film.output, frames);
  for (std::int64_t k = 1; k <= frames; ++k) {
    if (k > 1) {
      frame_name = make_frame_name(base, k);
      read = read_bmp_frame(frame_name, frame);
      if (read.fault != BmpFault::none) return fail(bmp_problem_text(frame_name, read), kExitFailed);
      if (frame.picture.width != plan.width || frame.picture.height != plan.height) {
        return fail(frame_name + ": " + std::to_string(frame.picture.width) + " x " +
                        std::to_string(frame.picture.height) + " pixels, where the first frame has " +
                        std::to_string(plan.width) + " x " + std::to_string(plan.height) +
                        " (the frames of a film are all of one size)",
                    kExitFailed);
      }
    }
    if (!add_film_frame(writer, frame.picture, listing.shown[static_cast<std::size_t>(k - 1)])) {
      return film_failed(film, writer.failure);
    }
    show_progress(k);
  }
  return place(writer, film, listing.identity, frames, listing.total);
}

// Why SOURCE, which is no movie, is no base name either: a folder, a
// listing or a frame where the base name should be (status 2), or nothing
// by that name.
int refuse_base(const std::string& base) {
  const std::string listing = make_listing_name(base);
  if (is_folder(base)) {
    // A folder of frames: the base name of the one listing in it.
    std::string found;
    int count = 0;
    std::error_code error;
    // The error_code forms keep an unreadable folder from throwing; an error ends the loop, and
    // what was found until then is counted.
    for (fs::directory_iterator entry(base, error), end; !error && entry != end; entry.increment(error)) {
      const std::string leaf = entry->path().filename().string();
      if (ends_with(leaf, "_ansq.txt") && is_regular(entry->path().string())) {
        const std::string path = base + (ends_with(base, "/") ? "" : "/") + leaf;
        // The 9 is the length of "_ansq.txt". For the folder "shots" holding "walk_ansq.txt", the
        // path "shots/walk_ansq.txt" gives "shots/walk". It is suggested only when the count is 1,
        // since with several listings the choice is the user's.
        found = path.substr(0, path.size() - 9);
        ++count;
      }
    }
    if (count == 1) {
      return fail(base + ": is a folder, not a base name; for the frames of " + found + "_ansq.txt give " + found,
                  kExitUsage);
    }
    return fail(base + ": is a folder, not a base name (BASE names BASE_ansq.txt and BASE.0001.bmp, ...)", kExitUsage);
  }
  if (ends_with(base, "_ansq.txt") && is_regular(base)) {
    return fail(base + ": is the listing; give the base name " + base.substr(0, base.size() - 9), kExitUsage);
  }
  if (const std::optional<std::string> of = frame_base(base); of && is_regular(base)) {
    return fail(base + ": is a frame; give the base name " + *of, kExitUsage);
  }
  if (exists(base)) {
    return fail(base +
                    ": neither a movie (it does not begin with FORM, a size and ANIM) nor a base name (there is no " +
                    listing + ")",
                kExitFailed);
  }
  // A lowered copy for the test only; the messages keep the name as it was given. The ending
  // decides whether the user is told of a missing movie or of a missing listing.
  std::string lower = base;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ends_with(lower, ".anim")) return fail(base + ": no such movie", kExitFailed);
  return fail(listing + ": no listing; the conversion did not finish (animj-frames writes the listing last), or " +
                  base + " is not a base name it was given",
              kExitFailed);
}

int run(const std::vector<std::string>& arguments) {
  const std::string asked = asked_for(arguments);
  if (asked == "--help") {
    print_usage(stdout);
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
  }
  if (asked == "--version") {
    std::printf("%s (animj-frames) %s\n", kName, ANIMJ_VERSION);
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
  }
  if (arguments.size() >= 2 && arguments[1] == "--verify") return verify_film_command(arguments);
  Request request;
  std::string unknown;
  if (!read_request(arguments, request, unknown)) return unknown.empty() ? usage_error() : fail(unknown, kExitUsage);
  const std::string& source = request.names[0];
  const bool has_film = request.names.size() >= 2;
  Film film;
  if (source.empty()) return fail("the source name is empty", kExitUsage);
  if (request.frames_given && request.frames.empty()) return fail("the base name of --frames is empty", kExitUsage);
  if (request.square && request.aspect_given) return fail(kSquareWithAspectText, kExitUsage);
  if (has_film) {
    film.output = request.names[1];
    const std::optional<FilmKind> kind = film_kind(film.output);
    if (!kind) return fail(film.output + ": unknown extension (use " + film_extensions_listed() + ")", kExitUsage);
    film.kind = *kind;
  }
  const bool ticks_given = request.names.size() == 3;
  if (ticks_given && request.rate_given) {
    return fail("--rate and TICKS_PER_SECOND cannot be given together", kExitUsage);
  }
  // The rate and the shape in the grammar the folder converter uses too.
  FilmOptions options;
  if (ticks_given || request.rate_given) {
    const std::string problem = read_film_rate(ticks_given ? request.names[2] : request.rate, options);
    if (!problem.empty()) return fail(problem, kExitUsage);
    film.rate = options.rate;
  }
  if (request.aspect_given) {
    const std::string problem = read_film_aspect(request.aspect, options);
    if (!problem.empty()) return fail(problem, kExitUsage);
    film.shape_x = options.x;
    film.shape_y = options.y;
  }
  // The result must not take the place of the source or the film.
  if (result_file.wanted) {
    const std::string& name = result_file.name;
    const bool taken = name.empty() || name == source || (has_film && name == film.output) ||
                       (exists(name) && (same_file(name, source) || (has_film && same_file(name, film.output))));
    if (taken) {
      result_file.wanted = false;
      return fail((name.empty() ? std::string("''") : name) + ": the result file must be neither the source nor the film", kExitUsage);
    }
  }

  // The source: a movie, known by its bytes, or a base name.
  MoviePtr movie;
  if (is_regular(source)) {
    LoadResult code = LOAD_OK;
    std::string detail;
    movie = load_movie(source, &code, &detail);
    if (code != LOAD_OK && code != LOAD_NOT_ANIM) {
      return fail(
          source + ": " + without_line_end(load_reason_line(code)) + (detail.empty() ? "" : " (" + detail + ")"),
          kExitFailed);
    }
    if (code != LOAD_OK) movie.reset();
  }
  if (!movie && request.frames_given) {
    if (exists(source))
      return fail(source + ": not a movie (it does not begin with FORM, a size and ANIM)", kExitFailed);
    return fail(source + ": no such movie", kExitFailed);
  }
  if (!movie && !is_regular(make_listing_name(source))) return refuse_base(source);

  if (has_film) {
    const std::string folder = folder_of(film.output);
    if (!is_folder(folder)) return fail(folder + ": no such directory", kExitFailed);
    if (is_folder(film.output)) return fail(film.output + ": is a directory", kExitFailed);
    if (movie && exists(film.output) && same_file(film.output, source)) {
      return fail(film.output + ": is the movie " + source + "; give the film another name", kExitUsage);
    }
  }
  const bool rate_given = ticks_given || request.rate_given;
  if (movie) return run_movie(std::move(movie), request, film, has_film, rate_given);
  if (request.square) film.shape_x = film.shape_y = 1;
  film.defaults_note = base_defaults_note(rate_given, request.square || request.aspect_given);
  return run_base(source, film);
}

// The result file, written whole once the run is over (and the film in
// place or gone). A result that cannot be written fails the run.
int write_result(int status) {
  FilmResult result;
  result.status = status;
  if (status != kExitDone) result.reason = result_file.reason;
  const std::string text = film_result_text(result);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  errno = 0;
  if (save_whole_file(result_file.name, bytes, platform::FileIdentity{})) return status;
  std::fprintf(stderr, "%s: %s: cannot write the result: %s\n", kName, result_file.name.c_str(),
               platform::system_reason(errno).c_str());
  return status == kExitDone ? kExitFailed : status;
}

}  // namespace

int main(int argc, char** argv) {
  console_lost = platform::open_standard_descriptors();
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  int status = kExitDone;
  if (!platform::try_allocating([&] { status = run(arguments); })) {
    status = fail("memory could not be had", kExitFailed);
  }
  clear_progress();
  return result_file.wanted ? write_result(status) : status;
}
