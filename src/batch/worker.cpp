// One movie of the batch, in a process of its own: a movie whose folder
// records it as done and unchanged is skipped; any other is loaded,
// converted frame by frame through the core (the frame cursor, the BMP
// writer, the listing), its film made by the film maker when asked, and
// its folder's record written last. The result goes to the parent in a
// file of the scratch folder, written whole, so the parent sees a result
// or none.
//
// The film maker is started with the film's options in its own words
// (facts/film_request.h) and tells its outcome in a result file of its
// own beside the worker's, which the worker reads in place of its words on
// standard error (which go to the null device). While it runs, the
// worker's stop requests are noted rather than ending it: on one, the
// worker asks the film maker to stop and waits for it, so that the film
// maker removes its temporary film, and only then ends, without a result.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "batch/batch.h"
#include "facts/screen.h"
#include "facts/texts.h"
#include "frames/frame_files.h"
#include "movie/loader.h"
#include "recovery/salvage.h"
#include "output/bmp_writer.h"
#include "output/sequence_listing.h"
#include "output/whole_file.h"
#include "platform/folders.h"
#include "platform/own_folder.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

constexpr const char* kSkippedReason = "skipped: converted before; the movie and its files are as they were";
constexpr const char* kVerifiedReason = "film verified: every frame's pixels and times are the movie's";
constexpr const char* kFilmMakerName = "animj-frames-video";
// A record is a few hundred bytes; a file of that name larger than this
// is none of the batch's.
constexpr std::size_t kLongestRecord = 64 * 1024;
// The film maker's result is two short lines.
constexpr std::size_t kLongestFilmResult = 64 * 1024;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A line of the core's texts without its line end.
std::string without_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// A record: up to kLongestRecord bytes; false when it cannot be read.
bool read_record_file(const std::string& path, std::string& text) {
  std::vector<std::uint8_t> bytes;
  if (!platform::read_first_bytes(path, kLongestRecord + 1, bytes, nullptr) || bytes.size() > kLongestRecord) {
    return false;
  }
  text.assign(bytes.begin(), bytes.end());
  return true;
}

std::string base_of(const MovieJob& job) { return platform::join_path(job.folder, job.stem); }
std::string film_name(const MovieJob& job) { return base_of(job) + "." + job.film; }

// What the record keeps of the film asked for: its options, and whether
// it was checked against the movie.
std::string film_request_text(const MovieJob& job) {
  return film_options_text(job.film_options) + (job.verify ? " verified" : "");
}

// The movie's folder holds its record, and the movie and every file it
// names are as the record says.
bool done_before(const MovieJob& job, ConversionRecord& record) {
  std::string text;
  // A record of an older format is not read: the movie is converted again
  // once, and its record written in this one.
  if (!read_record_file(platform::join_path(job.folder, kRecordName), text) ||
      read_record_text(text, record) != RecordReading::current) {
    return false;
  }
  // A folder whose record names another movie is that movie's (or was,
  // before a disk that ignores case gave the two one folder).
  if (record.movie != job.relative) return false;
  const platform::FileFacts movie = platform::file_facts(job.movie);
  if (!movie.regular || movie.size != record.movie_size || movie.time != record.movie_time) return false;
  const std::string base = base_of(job);
  if (platform::file_facts(make_listing_name(base)).size != record.listing_size) return false;
  for (std::int64_t k = 1; k <= record.frames; ++k) {
    const platform::FileFacts frame = platform::file_facts(make_frame_name(base, k));
    if (!frame.regular || frame.size != record.frame_size) return false;
  }
  if (!job.film.empty()) {
    const std::string leaf = job.stem + "." + job.film;
    if (record.film != leaf || record.film_options != film_request_text(job)) return false;
    const platform::FileFacts film = platform::file_facts(film_name(job));
    if (!film.regular || film.size != record.film_size) return false;
  }
  // Last, since it reads the movie: its bytes.
  platform::LargeBytes bytes;
  platform::FileIdentity identity;
  if (platform::read_regular_file(job.movie, bytes, identity) != platform::ReadResult::ok) return false;
  return movie_hash_64(bytes) == record.movie_hash;
}

// Files a conversion of this movie stopped by SIGKILL may have left: the
// core's temporary names begin with a point and end in ".tmp", which no
// frame, listing or film of the folder's one movie does.
void remove_leftovers(const std::string& folder) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::list_folder(folder, entries, nullptr)) return;
  for (const platform::FolderEntry& entry : entries) {
    const std::string& name = entry.name;
    if (entry.kind == platform::EntryKind::file && name.size() > 5 && name[0] == '.' &&
        name.compare(name.size() - 4, 4, ".tmp") == 0) {
      platform::remove_file(platform::join_path(folder, name));
    }
  }
}

// The film maker's result file, beside the worker's own.
std::string film_result_file(const MovieJob& job) { return job.result_file + ".film"; }

// What the film maker's result file says; false when there is none, or
// it is not one.
bool read_film_result(const std::string& path, FilmResult& result) {
  std::vector<std::uint8_t> bytes;
  if (!platform::read_first_bytes(path, kLongestFilmResult + 1, bytes, nullptr) || bytes.size() > kLongestFilmResult) {
    return false;
  }
  return read_film_result_text(std::string(bytes.begin(), bytes.end()), result) == 1;
}

// How a film came out: "" when it is in place, else why not; or the stop
// request that ended it before it was done.
struct FilmOutcome {
  std::string problem;
  int stop = 0;
};

// The film maker run with `head`, "--result FILE" and `arguments`, and waited
// for; a stop request ends it and waits for it to end, so that it leaves
// no temporary file. Its outcome: "" when its result says it did what it
// was asked, else why not; or the stop request.
FilmOutcome run_film_maker(const MovieJob& job, const std::vector<std::string>& head,
                           const std::vector<std::string>& arguments) {
  const std::string result_file = film_result_file(job);
  platform::StartRequest request;
  request.program = job.film_maker;
  request.arguments = head;
  request.arguments.insert(request.arguments.end(), {"--result", result_file});
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.error_file = platform::kNullDevice;
  // In a group of its own, so that it stops when the worker asks it to,
  // and the worker waits for it; and all it started stops with it.
  request.own_group = true;
  platform::remove_file(result_file);

  // From here on a stop request is noted, not the worker's end.
  platform::watch_stop_requests();
  if (platform::stop_request() != 0) return {"", platform::stop_request()};
  platform::Process process;
  std::string reason;
  if (!platform::start_process(request, process, &reason)) return {job.film_maker + ": cannot be run: " + reason};
  const platform::Process running[] = {process};
  platform::ProcessEnd end;
  if (platform::wait_for_any(running, end) < 0) {
    platform::end_process(process);
    platform::wait_for_process(process);
    platform::remove_file(result_file);
    return {"", platform::stop_request()};
  }
  FilmResult said;
  const bool has_result = read_film_result(result_file, said);
  platform::remove_file(result_file);
  const std::string name = kFilmMakerName;
  if (end.signal != 0) return {name + " ended by signal " + std::to_string(end.signal)};
  if (!has_result) return {name + " ended with status " + std::to_string(end.status) + " and gave no result"};
  if (end.status != 0 || said.status != 0) {
    if (said.status != 0 && !said.reason.empty()) return {name + ": " + said.reason};
    return {name + " ended with status " + std::to_string(end.status) + ", its result said status " +
            std::to_string(said.status)};
  }
  return {};
}

// The film options the film is made with: the job's, and where it gives
// none the movie's own shape and rate.
FilmOptions film_options_for(const MovieJob& job, const PixelShape& own_shape, const TickRate& own_rate) {
  FilmOptions options = job.film_options;
  if (options.shape == FilmShape::own) {
    options.shape = FilmShape::aspect;
    options.x = own_shape.x;
    options.y = own_shape.y;
  }
  if (options.rate == 0) options.rate = own_rate.per_second;
  return options;
}

// Runs the film maker on the frames.
FilmOutcome make_film(const MovieJob& job, const FilmOptions& options) {
  std::vector<std::string> arguments = film_option_arguments(options);
  arguments.insert(arguments.end(), {"--", base_of(job), film_name(job)});
  FilmOutcome outcome = run_film_maker(job, {}, arguments);
  if (!outcome.problem.empty() || outcome.stop != 0) return outcome;
  // Said to be made: a film that is not in place is none.
  const platform::FileFacts film = platform::file_facts(film_name(job));
  if (!film.regular || film.size == 0) {
    return {std::string(kFilmMakerName) + " said the film was made, but " + film_name(job) +
            (film.regular ? " is empty" : " is not there")};
  }
  return {};
}

// Has the film maker check the film against the movie: every frame's
// pixels, start and duration.
FilmOutcome verify_film(const MovieJob& job, const FilmOptions& options) {
  FilmOutcome outcome =
      run_film_maker(job, {"--verify"}, {"--rate", std::to_string(options.rate), "--", job.movie, film_name(job)});
  if (!outcome.problem.empty()) outcome.problem = "the film is not the movie's: " + outcome.problem;
  return outcome;
}

// The movie's folder made below OUTPUT one name at a time, each from its
// parent's descriptor and never through a link, so that a link at any of
// them (a folder of OUTPUT's pointing elsewhere) is refused and nothing
// is written through it. "" when it is in place, else why not. The
// folder is OUTPUT and plain names (read_worker_arguments holds to it).
std::string make_movie_folder(const MovieJob& job) {
  std::string reason;
  platform::HeldFolder parent;
  if (!platform::hold_folder(job.output, parent, &reason)) return job.output + ": cannot be opened: " + reason;
  std::string rest = job.folder.substr(std::min(job.output.size(), job.folder.size()));
  std::string path = job.output;
  const auto separator = [](char c) { return c == '/' || c == platform::kFolderSeparator; };
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && separator(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !separator(rest[end])) ++end;
    const std::string name = rest.substr(start, end - start);
    rest.erase(0, end);
    if (name.empty()) break;
    path = platform::join_path(path, name);
    platform::HeldFolder inner;
    platform::InnerKind found = platform::InnerKind::none;
    const int held = platform::hold_inner_folder(parent, name, inner, found, &reason);
    platform::let_go_folder(parent);
    if (!held) {
      return found == platform::InnerKind::link    ? path + ": is a link; the batch writes nothing through a link in " +
                                                         job.output
             : found == platform::InnerKind::other ? path + ": is not a folder; the movie's frames go there"
                                                   : path + ": cannot make the folder: " + reason;
    }
    parent = inner;
  }
  platform::let_go_folder(parent);
  return "";
}

// Why a movie does not load, in one line: the converter's line, and what
// the load found.
std::string load_failure_reason(LoadResult code, const std::string& detail) {
  std::string reason = without_line_end(load_reason_line(code));
  if (!detail.empty()) reason += " (" + detail + ")";
  return reason;
}

// The salvage's lines as one line, for results.tsv.
std::string one_line(const std::string& lines) {
  std::string line;
  for (const char c : lines) line += c == '\n' ? ' ' : c;
  line = without_line_end(line);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

MovieResult failed(std::string reason, std::string frames = "") {
  return {Outcome::failed, std::move(frames), std::move(reason), ""};
}

// The record's frame size, from each frame as it is saved: every frame of
// a movie is the same size.
void note_frame_size(void* record, const std::string&, const Dib& frame) {
  static_cast<ConversionRecord*>(record)->frame_size = frame.file.size();
}

// Converts the movie; its result, or with `stop` set, none: the stop
// request that ended it.
MovieResult convert(const MovieJob& job, int& stop) {
  ConversionRecord record;
  if (done_before(job, record)) {
    return {Outcome::skipped, std::to_string(record.frames), kSkippedReason, job.film.empty() ? "" : film_name(job)};
  }
  const std::string record_name = platform::join_path(job.folder, kRecordName);
  platform::remove_file(record_name);

  record = ConversionRecord{};
  const platform::FileFacts facts = platform::file_facts(job.movie);
  MoviePtr movie;
  std::string salvaged;  // what a salvage lost, in one line
  if (!job.salvage) {
    LoadResult code = LOAD_OK;
    std::string detail;
    movie = load_movie(job.movie, &code, &detail);
    if (code != LOAD_OK) return failed(load_failure_reason(code, detail));
  } else {
    // One read either way: the salvage takes a whole movie as the
    // converter loads it, and reads a damaged one past its damage, also
    // one that loads all the same (its ANSQ's entries cut by the end of
    // the file, or a delta whose blocks go wrong), and says what was lost.
    SalvageReport report;
    movie = salvage_movie(job.movie, &report);
    if (!movie) {
      return failed(load_failure_reason(report.load, report.load_detail) + "; nothing can be recovered" +
                    (report.reason == report.load_detail ? "" : ": " + report.reason));
    }
    const std::string lost = salvage_summary_lines(*movie, report);
    if (!report.as_loaded || !lost.empty()) {
      salvaged = one_line(lost);
      if (salvaged.empty()) salvaged = "damaged: read as the salvage reads it";
    }
  }
  record.movie_size = facts.size;
  record.movie_time = facts.time;
  record.movie_hash = movie_hash_64(movie->file_bytes);
  record.movie = job.relative;

  std::string reason = make_movie_folder(job);
  if (!reason.empty()) return failed(reason);
  remove_leftovers(job.folder);
  const std::string base = base_of(job);
  FrameCursor run;
  const FrameFilesOutcome written = write_frame_files(*movie, run, base, {note_frame_size, &record});
  if (written.fault != FrameFilesFault::none) {
    // A folder the run made and left empty goes with it.
    if (written.fault != FrameFilesFault::listing) platform::remove_empty_folder(job.folder);
    if (written.fault == FrameFilesFault::no_images) return failed(frame_files_failure_text(written));
    return failed(frame_files_failure_reason(written), std::to_string(written.frames));
  }
  record.frames = written.frames;
  const std::string frames = std::to_string(record.frames);
  record.listing_size = platform::file_facts(make_listing_name(base)).size;

  // The movie is let go before the film is made: the film maker reads the
  // frames, and needs the memory more.
  const ScreenFacts screen = screen_facts(*movie);
  const platform::FileIdentity keep = movie->file;
  run = FrameCursor{};
  movie.reset();

  MovieResult result{Outcome::converted, frames, "", ""};
  if (!salvaged.empty()) result = {Outcome::salvaged, frames, salvaged, ""};
  if (!job.film.empty()) {
    const FilmOptions options = film_options_for(job, pixel_shape(screen), tick_rate(screen));
    FilmOutcome film = make_film(job, options);
    // A salvaged movie's film is of what was recovered, which no load of
    // the movie's file gives again: it is not checked.
    if (film.problem.empty() && film.stop == 0 && job.verify && salvaged.empty()) film = verify_film(job, options);
    if (film.stop != 0) {
      stop = film.stop;
      return result;
    }
    if (!film.problem.empty()) return failed(film.problem, frames);
    record.film = job.stem + "." + job.film;
    record.film_options = film_request_text(job);
    record.film_size = platform::file_facts(film_name(job)).size;
    result.film = film_name(job);
    if (job.verify && salvaged.empty()) result.reason = kVerifiedReason;
  }
  // A salvaged movie keeps no record: it is salvaged again on each run, and
  // a run without --salvage fails it as the converter would.
  if (result.outcome == Outcome::salvaged) return result;
  if (!save_whole_file(record_name, bytes_of(record_text(record)), keep)) {
    return failed(record_name + ": the record of the conversion cannot be written", frames);
  }
  return result;
}

}  // namespace

std::vector<std::string> worker_arguments(const MovieJob& job) {
  return {kWorkerFlag,
          job.starter,
          job.output,
          job.movie,
          job.folder,
          job.stem,
          job.result_file,
          job.film,
          job.film_maker,
          film_shape_word(job.film_options),
          std::to_string(job.film_options.rate),
          job.salvage ? "salvage" : "",
          job.relative,
          job.verify ? "verify" : ""};
}

namespace {

bool is_separator(char c) { return c == '/' || c == platform::kFolderSeparator; }

// A name of one folder entry: not empty, not "." or "..", without a
// separator.
bool plain_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (is_separator(c)) return false;
  }
  return true;
}

// `path` as `folder` and a separator before `rest`, as join_path makes it;
// false when it does not begin so.
bool split_under(const std::string& path, const std::string& folder, std::string& rest) {
  if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  std::size_t at = folder.size();
  if (!is_separator(folder.back())) {
    if (!is_separator(path[at])) return false;
    ++at;
  }
  rest = path.substr(at);
  return true;
}

// Whether `path` is a folder inside `output`: OUTPUT, then one or more
// plain names.
bool folder_inside(const std::string& path, const std::string& output) {
  std::string rest;
  if (!split_under(path, output, rest)) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    if (!plain_name(rest.substr(start, end - start))) return false;
    if (end == rest.size()) return true;
    start = end + 1;
  }
}

// Whether `path` is a result file of a scratch folder of `output`: OUTPUT,
// the scratch folder's name (for any share), and a plain name ending in
// ".result".
bool in_scratch_folder(const std::string& path, const std::string& output) {
  std::string rest;
  if (!split_under(path, output, rest)) return false;
  std::size_t end = 0;
  while (end < rest.size() && !is_separator(rest[end])) ++end;
  if (end == rest.size()) return false;
  const std::string scratch = rest.substr(0, end);
  const std::string leaf = rest.substr(end + 1);
  const std::string name = kScratchFolderName;
  const bool scratch_name = scratch == name || (scratch.size() > name.size() + 1 &&
                                                scratch.compare(0, name.size() + 1, name + ".") == 0);
  const std::string tail = ".result";
  return scratch_name && plain_name(scratch) && plain_name(leaf) && leaf.size() > tail.size() &&
         leaf.compare(leaf.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int read_worker_arguments(std::span<const std::string> arguments, MovieJob& job, std::string& problem) {
  problem = std::string(kWorkerFlag) + ": arguments that only the batch gives its conversions are expected";
  if (arguments.size() != 14 || arguments[0] != kWorkerFlag) return 0;
  job.starter = arguments[1];
  job.output = arguments[2];
  job.movie = arguments[3];
  job.folder = arguments[4];
  job.stem = arguments[5];
  job.result_file = arguments[6];
  job.film = arguments[7];
  job.film_maker = arguments[8];
  job.film_options = FilmOptions{};
  const std::string& rate = arguments[10];
  if (job.starter.empty() || job.starter.find_first_not_of("0123456789") != std::string::npos ||
      job.movie.empty() || (!job.film.empty() && (!is_film_kind(job.film) || job.film_maker.empty())) ||
      !read_film_shape_word(arguments[9], job.film_options) ||
      (rate != "0" && !read_film_rate(rate, job.film_options).empty()) ||
      (!arguments[11].empty() && arguments[11] != "salvage")) {
    return 0;
  }
  job.salvage = arguments[11] == "salvage";
  job.relative = arguments[12];
  if (!arguments[13].empty() && arguments[13] != "verify") return 0;
  job.verify = arguments[13] == "verify";
  // What a worker writes stays inside OUTPUT: its movie's folder, and its
  // result in the scratch folder.
  if (!folder_inside(job.folder, job.output)) {
    problem = std::string(kWorkerFlag) + ": " + job.folder + ": not a folder inside " + job.output;
    return 0;
  }
  // The stem is never a path of its own, only the head of the files'
  // names ("..anim" gives the stem "." and the frames "..0001.bmp").
  if (job.stem.empty() || std::any_of(job.stem.begin(), job.stem.end(), is_separator)) {
    problem = std::string(kWorkerFlag) + ": " + job.stem + ": the frames' base name is not a name without folders";
    return 0;
  }
  if (!in_scratch_folder(job.result_file, job.output)) {
    problem = std::string(kWorkerFlag) + ": " + job.result_file + ": not a result file in the scratch folder of " +
              job.output;
    return 0;
  }
  problem.clear();
  return 1;
}

int run_worker(const MovieJob& job) {
  // A batch that is gone has no use for the result.
  std::intptr_t starter = 0;
  for (const char c : job.starter) {
    if (c < '0' || c > '9') return 1;
    starter = starter * 10 + (c - '0');
  }
  if (!platform::end_with_starter(starter)) return 1;
  int stop = 0;
  const MovieResult result = convert(job, stop);
  if (stop != 0) return platform::stopped_status(stop);
  return save_whole_file(job.result_file, bytes_of(result_text(result)), platform::FileIdentity{}) ? 0 : 1;
}
