// One movie of the batch, in a process of its own: a movie whose folder
// records it as done and unchanged is skipped; any other is loaded,
// converted frame by frame through the core (the frame cursor, the BMP
// writer, the listing), its film made by the film maker when asked, and
// its folder's record written last. The result goes to the parent in a
// file of the scratch folder, written whole, so the parent sees a result
// or none.
#include <cstdio>
#include <span>
#include <string>

#include "batch/batch.h"
#include "facts/screen.h"
#include "facts/texts.h"
#include "frames/frame_cursor.h"
#include "movie/loader.h"
#include "movie/salvage.h"
#include "output/bmp_writer.h"
#include "output/sequence_listing.h"
#include "output/whole_file.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

constexpr const char* kSkippedReason = "skipped: converted before; the movie and its files are as they were";
constexpr std::size_t kFilmMessageLines = 5;
// A record is a few hundred bytes; a file of that name larger than this
// is none of the batch's.
constexpr std::size_t kLongestRecord = 64 * 1024;
constexpr std::size_t kFilmMessageBytes = 4000;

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

// A whole file as text; false when it cannot be read.
bool read_text(const std::string& path, std::string& text) {
  platform::LargeBytes bytes;
  platform::FileIdentity identity;
  if (platform::read_regular_file(path, bytes, identity) != platform::ReadResult::ok) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

std::string base_of(const MovieJob& job) { return platform::join_path(job.folder, job.stem); }
std::string film_name(const MovieJob& job) { return base_of(job) + "." + job.film; }

// What the film is asked to be, as the record keeps it: the shape and the
// rate given, or the movie's own.
std::string film_request(const MovieJob& job) {
  return "shape=" + (job.shape.empty() ? std::string("own") : job.shape) +
         " rate=" + (job.rate == 0 ? std::string("own") : std::to_string(job.rate));
}

// The movie's folder holds its record, and the movie and every file it
// names are as the record says.
bool done_before(const MovieJob& job, ConversionRecord& record) {
  std::string text;
  if (!read_record_file(platform::join_path(job.folder, kRecordName), text) || !read_record_text(text, record)) {
    return false;
  }
  // A folder whose record names another movie is that movie's (or was,
  // before a disk that ignores case gave the two one folder).
  if (record.names_movie && record.movie != job.relative) return false;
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
    if (record.film != leaf || record.film_options != film_request(job)) return false;
    const platform::FileFacts film = platform::file_facts(film_name(job));
    if (!film.regular || film.size != record.film_size) return false;
  }
  // Last, since it reads the movie: its bytes.
  platform::LargeBytes bytes;
  platform::FileIdentity identity;
  if (platform::read_regular_file(job.movie, bytes, identity) != platform::ReadResult::ok) return false;
  return fnv1a_64(bytes) == record.movie_hash;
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

// The last lines of what the film maker wrote to standard error, as it
// wrote them.
std::string film_maker_message(const std::string& error_file) {
  std::string text;
  if (!read_text(error_file, text)) return "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::size_t start = text.size();
  for (std::size_t lines = 0; start > 0 && lines < kFilmMessageLines;) {
    --start;
    if (text[start] == '\n' && ++lines == kFilmMessageLines) {
      ++start;
      break;
    }
  }
  if (text.size() - start > kFilmMessageBytes) start = text.size() - kFilmMessageBytes;
  return text.substr(start);
}

// Runs the film maker on the frames, with the movie's own shape and rate
// unless the job gives them; "" when the film is in place, else why not.
std::string make_film(const MovieJob& job, const PixelShape& own_shape, const TickRate& own_rate) {
  platform::StartRequest request;
  request.program = job.film_maker;
  if (job.shape == "square") {
    request.arguments.push_back("--square");
  } else {
    std::string shape = job.shape;
    if (shape.empty()) shape = std::to_string(own_shape.x) + ":" + std::to_string(own_shape.y);
    request.arguments.insert(request.arguments.end(), {"--aspect", shape});
  }
  const unsigned rate = job.rate != 0 ? job.rate : own_rate.per_second;
  request.arguments.insert(request.arguments.end(), {"--rate", std::to_string(rate), "--", base_of(job), film_name(job)});
  request.error_file = job.result_file + ".film";
  platform::Process process;
  std::string reason;
  if (!platform::start_process(request, process, &reason)) {
    platform::remove_file(request.error_file);
    return job.film_maker + ": cannot be run: " + reason;
  }
  const platform::ProcessEnd end = platform::wait_for_process(process);
  std::string message = film_maker_message(request.error_file);
  platform::remove_file(request.error_file);
  if (end.status == 0 && end.signal == 0) return "";
  if (!message.empty()) return message;
  return end.signal != 0 ? job.film_maker + " ended by signal " + std::to_string(end.signal)
                         : job.film_maker + " ended with status " + std::to_string(end.status);
}

MovieResult failed(std::string reason, std::string frames = "") {
  return {Outcome::failed, std::move(frames), std::move(reason), ""};
}

// Converts the movie; its result.
MovieResult convert(const MovieJob& job) {
  ConversionRecord record;
  if (done_before(job, record)) {
    return {Outcome::skipped, std::to_string(record.frames), kSkippedReason, job.film.empty() ? "" : film_name(job)};
  }
  const std::string record_name = platform::join_path(job.folder, kRecordName);
  platform::remove_file(record_name);

  record = ConversionRecord{};
  const platform::FileFacts facts = platform::file_facts(job.movie);
  LoadResult code = LOAD_OK;
  std::string detail;
  MoviePtr movie = load_movie(job.movie, &code, &detail);
  std::string salvaged;  // what a salvage lost, in one line
  if (code != LOAD_OK) {
    std::string reason = without_line_end(load_reason_line(code));
    if (!detail.empty()) reason += " (" + detail + ")";
    if (!job.salvage) return failed(reason);
    SalvageReport report;
    movie = salvage_movie(job.movie, &report);
    if (!movie) {
      return failed(reason + "; nothing can be recovered" + (report.reason == detail ? "" : ": " + report.reason));
    }
    for (const char c : salvage_summary_lines(*movie, report)) salvaged += c == '\n' ? ' ' : c;
    salvaged = without_line_end(salvaged);
    while (!salvaged.empty() && salvaged.back() == ' ') salvaged.pop_back();
  }
  record.movie_size = facts.size;
  record.movie_time = facts.time;
  record.movie_hash = fnv1a_64(movie->file_bytes);
  record.movie = job.relative;

  std::string reason;
  if (!platform::make_folders(job.folder, &reason)) return failed(job.folder + ": cannot make the folder: " + reason);
  remove_leftovers(job.folder);
  const std::string base = base_of(job);
  FrameCursor run;
  if (!start_frame_cursor(*movie, run)) {
    platform::remove_empty_folder(job.folder);
    return failed(without_line_end(kNoFrameImagesLine));
  }
  platform::install_interrupt_cleanup();
  while (next_frame(run)) {
    const std::string name = make_frame_name(base, run.frame);
    if (!write_bmp_frame(name, *movie, *run.shown)) {
      platform::remove_empty_folder(job.folder);
      return failed("Unable to save " + name, std::to_string(run.frame - 1));
    }
    record.frame_size = run.shown->file.size();
  }
  record.frames = run.frame;
  const std::string frames = std::to_string(record.frames);
  if (!write_sequence_listing(*movie, base)) return failed("Unable to save " + make_listing_name(base), frames);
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
    const std::string problem = make_film(job, pixel_shape(screen), tick_rate(screen));
    if (!problem.empty()) return failed(problem, frames);
    record.film = job.stem + "." + job.film;
    record.film_options = film_request(job);
    record.film_size = platform::file_facts(film_name(job)).size;
    result.film = film_name(job);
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
  return {kWorkerFlag, job.starter, job.movie, job.relative, job.folder, job.stem, job.result_file, job.film,
          job.film_maker, job.shape, std::to_string(job.rate), job.salvage ? "salvage" : ""};
}

int read_worker_arguments(std::span<const std::string> arguments, MovieJob& job) {
  if (arguments.size() != 12 || arguments[0] != kWorkerFlag) return 0;
  job.starter = arguments[1];
  job.movie = arguments[2];
  job.relative = arguments[3];
  job.folder = arguments[4];
  job.stem = arguments[5];
  job.result_file = arguments[6];
  job.film = arguments[7];
  job.film_maker = arguments[8];
  job.shape = arguments[9];
  job.rate = arguments[10] == "50" ? 50 : arguments[10] == "60" ? 60 : 0;
  job.salvage = arguments[11] == "salvage";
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
  const MovieResult result = convert(job);
  return save_whole_file(job.result_file, bytes_of(result_text(result)), platform::FileIdentity{}) ? 0 : 1;
}
