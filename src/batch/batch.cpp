// The batch itself: the checks made before anything is written, the
// movies found, up to N workers at a time, and results.tsv with the
// summary at the end, also when the run is stopped.
//
// Each movie is converted by a worker: this program started again, in a
// process group of its own. A process rather than a thread for each
// movie, since the core's write path keeps one pending file per process
// for the clean-up of a stopped run, and since a movie that brings its
// conversion down (the system killing it for its memory, say) then takes
// only its own process with it: its movie fails, and the batch goes on.
//
// The scratch folder (OUTPUT/.animj-frames-batch, or .animj-frames-batch.K-of-N
// for a share) holds the workers' results while the batch runs and a lock
// that the running batch holds; a run that finds the lock free clears
// what a batch killed before it left there.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "movie/signature.h"
#include "output/whole_file.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

constexpr const char* kScratchName = kScratchFolderName;
constexpr const char* kLockName = "lock";

void say_error(const std::string& message) {
  const std::string line = std::string(kBatchName) + ": " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A movie found under SOURCE.
struct FoundMovie {
  std::string relative;  // under SOURCE, folders separated by "/"
  std::string path;      // SOURCE joined with it, as the batch names the movie
  bool has_result = false;
  MovieResult result;
};

struct Tree {
  std::vector<FoundMovie> movies;
  std::size_t others = 0;  // files that are not movies
  bool unread = false;     // a folder or file could not be read
};

std::string native_relative(const std::string& relative) {
  std::string path = relative;
  std::replace(path.begin(), path.end(), '/', platform::kFolderSeparator);
  return path;
}

// Every movie under `source`, by its first bytes; links below the top are
// not followed.
Tree find_movies(const std::string& source) {
  Tree tree;
  std::vector<std::string> folders{""};  // relative to SOURCE
  std::vector<std::uint8_t> first;
  // A stop request ends the search too: the movies found so far are those
  // the batch says were not done.
  while (!folders.empty() && platform::stop_request() == 0) {
    const std::string relative = folders.back();
    folders.pop_back();
    const std::string folder = relative.empty() ? source : platform::join_path(source, native_relative(relative));
    std::vector<platform::FolderEntry> entries;
    std::string reason;
    if (!platform::list_folder(folder, entries, &reason)) {
      say_error(folder + ": cannot be read: " + reason);
      tree.unread = true;
      continue;
    }
    for (const platform::FolderEntry& entry : entries) {
      const std::string inner = relative.empty() ? entry.name : relative + "/" + entry.name;
      const std::string path = platform::join_path(folder, entry.name);
      if (entry.kind == platform::EntryKind::folder) {
        folders.push_back(inner);
      } else if (entry.kind == platform::EntryKind::link) {
        continue;
      } else if (!platform::read_first_bytes(path, kMovieSignatureSize, first, &reason)) {
        say_error(path + ": cannot be read: " + reason);
        tree.unread = true;
      } else if (begins_as_movie(first)) {
        tree.movies.push_back({inner, path, false, {}});
      } else {
        ++tree.others;
      }
    }
  }
  std::sort(tree.movies.begin(), tree.movies.end(),
            [](const FoundMovie& a, const FoundMovie& b) { return a.relative < b.relative; });
  return tree;
}

// The folder name without the separators that end it ("movies/" is
// "movies"), for joining.
std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == platform::kFolderSeparator)) path.pop_back();
  return path;
}

std::string folder_of_program(const std::string& program) {
  const std::size_t end = program.find_last_of(std::string("/") + platform::kFolderSeparator);
  return end == std::string::npos ? "." : program.substr(0, end == 0 ? 1 : end);
}

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Whether `name` is the name of a run's results or scratch folder in
// OUTPUT ("results.tsv", ".animj-frames-batch", or with shares of `shards`
// "results.K-of-N.tsv" and ".animj-frames-batch.K-of-N" for any K): what it
// would take the place of, or none.
const char* name_taken(const std::string& name, unsigned shards) {
  if (name == "results.tsv") return "results";
  if (name == kScratchName) return "batch's scratch folder";
  if (shards == 0) return nullptr;
  const std::string of = "-of-" + std::to_string(shards);
  const auto share_at = [&](std::size_t start, std::size_t end) {
    if (end <= start || end - start < of.size() + 1 || name.compare(end - of.size(), of.size(), of) != 0) return false;
    const std::string k = name.substr(start, end - of.size() - start);
    return !k.empty() && k.size() <= 4 && k.find_first_not_of("0123456789") == std::string::npos;
  };
  const std::string results = "results.";
  const std::string scratch = std::string(kScratchName) + ".";
  if (name.size() > results.size() + 4 && name.compare(0, results.size(), results) == 0 &&
      name.compare(name.size() - 4, 4, ".tsv") == 0 && share_at(results.size(), name.size() - 4)) {
    return "results";
  }
  if (name.compare(0, scratch.size(), scratch) == 0 && share_at(scratch.size(), name.size())) {
    return "batch's scratch folder";
  }
  return nullptr;
}

struct Batch {
  BatchOptions options;
  std::string source;
  std::string output;
  std::string results_name;  // results.tsv, or results.K-of-N.tsv
  std::string scratch;       // the scratch folder's path
  std::string self;
  std::string film_maker;
  Tree tree;
};

// The checks before anything is made; the status to exit with, or -1 to
// go on.
int check_batch(Batch& batch) {
  const BatchOptions& options = batch.options;
  if (!platform::is_folder(batch.source)) {
    say_error(batch.source + ": no such folder");
    return kBatchFailed;
  }
  const std::string source_path = platform::resolved_path(batch.source);
  const std::string output_path = platform::resolved_path(batch.output);
  if (source_path.empty() || output_path.empty()) {
    say_error(batch.source + " or " + batch.output + ": cannot be read");
    return kBatchFailed;
  }
  if (platform::path_within(output_path, source_path)) {
    say_error(batch.output + ": is inside " + batch.source + "; give a folder outside it");
    return kBatchUsage;
  }
  if (platform::path_within(source_path, output_path)) {
    say_error(batch.source + ": is inside " + batch.output + "; give an output folder outside it");
    return kBatchUsage;
  }
  const std::string share = options.shards == 0 ? ""
                                                : "." + std::to_string(options.shard) + "-of-" +
                                                      std::to_string(options.shards);
  batch.results_name = "results" + share + ".tsv";
  const std::string scratch_name = kScratchName + share;
  batch.scratch = platform::join_path(batch.output, scratch_name);
  const std::string results = platform::join_path(batch.output, batch.results_name);
  if (platform::is_folder(results)) {
    say_error(results + ": is a folder");
    return kBatchFailed;
  }
  if (!options.film.empty()) {
    const char* named = std::getenv("ANIMJ_FRAMES_VIDEO");
    batch.film_maker = named != nullptr && named[0] != '\0'
                           ? std::string(named)
                           : platform::join_path(folder_of_program(batch.self),
                                                 std::string("animj-frames-video") + platform::kProgramSuffix);
    if (!platform::is_program(batch.film_maker)) {
      say_error(batch.film_maker + ": not found; it makes the films (name it in ANIMJ_FRAMES_VIDEO)");
      return kBatchFailed;
    }
  }

  batch.tree = find_movies(batch.source);
  if (options.shards != 0) {
    std::erase_if(batch.tree.movies,
                  [&](const FoundMovie& movie) { return shard_of(movie.relative, options.shards) != options.shard; });
  }
  // A movie's folder must not take the place of the results or the
  // scratch folder, this run's or, with a share, another share's: a movie,
  // or a folder of movies, of such a name at the top of SOURCE.
  for (const FoundMovie& movie : batch.tree.movies) {
    const std::string top = movie.relative.substr(0, movie.relative.find('/'));
    const char* taken = name_taken(top, options.shards);
    if (taken == nullptr) continue;
    const bool folder = top.size() != movie.relative.size();
    say_error(platform::join_path(batch.source, top) + ": a " + (folder ? "folder of movies" : "movie") +
              " of this name would take the place of the " + taken + "; rename it");
    return kBatchUsage;
  }
  return -1;
}

// The scratch folder made and locked, and cleared of what a run killed
// before left in it. Returns 1, or 0 with the message said.
int open_scratch(const Batch& batch, platform::FileLock& lock) {
  std::string reason;
  if (!platform::make_folders(batch.output, &reason)) {
    say_error(batch.output + ": cannot make the folder: " + reason);
    return 0;
  }
  if (!platform::make_folders(batch.scratch, &reason)) {
    say_error(batch.scratch + ": cannot make the scratch folder: " + reason);
    return 0;
  }
  bool busy = false;
  if (!platform::take_file_lock(platform::join_path(batch.scratch, kLockName), lock, busy, &reason)) {
    say_error(busy ? batch.output + ": another " + kBatchName + " is at work in it (its scratch folder is " +
                         batch.scratch + ")"
                   : batch.scratch + ": cannot make the scratch folder's lock: " + reason);
    return 0;
  }
  std::vector<platform::FolderEntry> entries;
  platform::list_folder(batch.scratch, entries, nullptr);
  for (const platform::FolderEntry& entry : entries) {
    if (entry.name != kLockName) platform::remove_tree(platform::join_path(batch.scratch, entry.name));
  }
  return 1;
}

void close_scratch(const Batch& batch, platform::FileLock& lock) {
  std::vector<platform::FolderEntry> entries;
  platform::list_folder(batch.scratch, entries, nullptr);
  for (const platform::FolderEntry& entry : entries) {
    if (entry.name != kLockName) platform::remove_tree(platform::join_path(batch.scratch, entry.name));
  }
  // Released first: Windows removes no file that is open.
  platform::release_file_lock(lock);
  platform::remove_file(platform::join_path(batch.scratch, kLockName));
  platform::remove_empty_folder(batch.scratch);
}

std::string result_file(const Batch& batch, std::size_t index) {
  return platform::join_path(batch.scratch, std::to_string(index) + ".result");
}

MovieJob job_for(const Batch& batch, std::size_t index) {
  const FoundMovie& movie = batch.tree.movies[index];
  MovieJob job;
  job.starter = std::to_string(platform::own_process_id());
  job.output = batch.output;
  job.movie = movie.path;
  job.folder = platform::join_path(batch.output, native_relative(movie.relative));
  const std::string leaf = movie.relative.substr(movie.relative.rfind('/') + 1);
  const std::size_t point = leaf.rfind('.');
  job.stem = point == std::string::npos || point == 0 ? leaf : leaf.substr(0, point);
  job.result_file = result_file(batch, index);
  job.film = batch.options.film;
  job.film_maker = batch.film_maker;
  job.film_options = batch.options.film_options;
  job.salvage = batch.options.salvage;
  return job;
}

// The movie's result as its worker left it, once the worker has ended;
// reported on standard error when it failed.
void take_result(Batch& batch, std::size_t index, const platform::ProcessEnd& end) {
  FoundMovie& movie = batch.tree.movies[index];
  const std::string file = result_file(batch, index);
  platform::LargeBytes bytes;
  platform::FileIdentity identity;
  movie.has_result = platform::read_regular_file(file, bytes, identity) == platform::ReadResult::ok &&
                     read_result_text(std::string(bytes.begin(), bytes.end()), movie.result);
  platform::remove_file(file);
  if (!movie.has_result) {
    movie.has_result = true;
    movie.result = {Outcome::failed, "", "", ""};
    movie.result.reason = end.signal != 0  ? "its conversion ended by signal " + std::to_string(end.signal)
                          : end.status == 1 ? "the result of its conversion could not be written in " + batch.scratch
                                            : "its conversion ended with status " + std::to_string(end.status);
  }
  if (movie.result.outcome == Outcome::failed) say_error(movie.path + ": " + movie.result.reason);
}

// Runs the workers, up to N at once. Returns 0, or the stop request that
// ended the run; the conversions under way then are ended and waited for.
int run_workers(Batch& batch) {
  unsigned jobs = batch.options.jobs != 0 ? batch.options.jobs : platform::processor_count();
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, platform::kMostProcessesWaitedFor));
  std::vector<platform::Process> running;
  std::vector<std::size_t> movie_of;  // the movie of each running worker
  std::size_t next = 0;
  const std::size_t count = batch.tree.movies.size();
  for (;;) {
    while (platform::stop_request() == 0 && running.size() < jobs && next < count) {
      platform::StartRequest request;
      request.program = batch.self;
      request.arguments = worker_arguments(job_for(batch, next));
      request.own_group = true;
      request.this_program = true;
      platform::Process process;
      std::string reason;
      if (platform::start_process(request, process, &reason)) {
        running.push_back(process);
        movie_of.push_back(next);
      } else {
        FoundMovie& movie = batch.tree.movies[next];
        movie.has_result = true;
        movie.result = {Outcome::failed, "", batch.self + ": its conversion cannot be started: " + reason, ""};
        say_error(movie.path + ": " + movie.result.reason);
      }
      ++next;
    }
    if (running.empty() && (next == count || platform::stop_request() != 0)) break;
    platform::ProcessEnd end;
    const long ended = platform::wait_for_any(running, end);
    if (ended < 0) break;
    const auto i = static_cast<std::size_t>(ended);
    take_result(batch, movie_of[i], end);
    running.erase(running.begin() + ended);
    movie_of.erase(movie_of.begin() + ended);
  }
  const int stop = platform::stop_request();
  for (const platform::Process& process : running) platform::end_process(process);
  for (std::size_t i = 0; i < running.size(); ++i) {
    const platform::ProcessEnd end = platform::wait_for_process(running[i]);
    // A worker that was just done when it was told to end leaves its
    // result; one that was stopped leaves none, and its movie is not done.
    FoundMovie& movie = batch.tree.movies[movie_of[i]];
    platform::LargeBytes bytes;
    platform::FileIdentity identity;
    if (platform::read_regular_file(result_file(batch, movie_of[i]), bytes, identity) == platform::ReadResult::ok) {
      take_result(batch, movie_of[i], end);
    } else {
      movie.has_result = false;
    }
  }
  return stop;
}

// results.tsv, sorted by the lines' bytes, with a first line that names
// the columns; its lines end in a line feed on every system.
int write_results(const Batch& batch) {
  std::vector<std::string> lines;
  for (const FoundMovie& movie : batch.tree.movies) {
    if (!movie.has_result) continue;
    const MovieResult& r = movie.result;
    lines.push_back(escape_field(movie.path) + "\t" + (r.outcome == Outcome::failed     ? "failed"
                                                       : r.outcome == Outcome::salvaged ? "salvaged"
                                                                                        : "converted") +
                    "\t" + escape_field(r.frames) + "\t" + escape_field(r.reason) + "\t" + escape_field(r.film) + "\n");
  }
  std::sort(lines.begin(), lines.end());
  std::string text = "movie\tstatus\tframes\treason\tfilm\n";
  for (const std::string& line : lines) text += line;
  return save_whole_file(platform::join_path(batch.output, batch.results_name),
                         {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, platform::FileIdentity{});
}

}  // namespace

int run_batch(const BatchOptions& options, const std::string& argv0) {
  Batch batch;
  batch.options = options;
  batch.source = without_trailing_separators(options.source);
  batch.output = without_trailing_separators(options.output);
  batch.self = platform::own_program(argv0);
  // The stop requests are noted from before the first folder is made, so
  // that none comes between the making and the clearing away.
  platform::watch_stop_requests();
  const int refused = check_batch(batch);
  if (refused >= 0) return refused;
  platform::FileLock lock;
  if (!open_scratch(batch, lock)) return kBatchFailed;

  const int stop = batch.tree.movies.empty() ? platform::stop_request() : run_workers(batch);
  const int stopped = stop != 0 ? stop : platform::stop_request();
  std::size_t converted = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  std::size_t salvaged = 0;
  std::size_t not_done = 0;
  for (const FoundMovie& movie : batch.tree.movies) {
    if (!movie.has_result) {
      ++not_done;
    } else if (movie.result.outcome == Outcome::failed) {
      ++failed;
    } else if (movie.result.outcome == Outcome::salvaged) {
      ++salvaged;
    } else {
      ++converted;
      if (movie.result.outcome == Outcome::skipped) ++skipped;
    }
  }
  const std::string results = platform::join_path(batch.output, batch.results_name);
  const bool written = write_results(batch) == 1;
  close_scratch(batch, lock);
  if (!written) {
    say_error(results + ": cannot write the results");
    return stopped != 0 ? platform::stopped_status(stopped) : kBatchFailed;
  }
  std::string summary = counted(batch.tree.movies.size(), "movie", "movies") + ": " + std::to_string(converted) +
                        " converted (" + std::to_string(skipped) + " done before), " +
                        (batch.options.salvage ? std::to_string(salvaged) + " salvaged, " : std::string()) +
                        std::to_string(failed) + " failed";
  if (stopped != 0) summary += ", " + std::to_string(not_done) + " not done: interrupted";
  if (batch.tree.others != 0) {
    summary += "; " + counted(batch.tree.others, "file that is not a movie", "files that are not movies");
  }
  summary += "; results in " + results + "\n";
  std::fwrite(summary.data(), 1, summary.size(), stdout);
  std::fflush(stdout);
  if (stopped != 0) return platform::stopped_status(stopped);
  if (batch.tree.unread) {
    say_error(batch.source + ": some folders or files could not be read (see above)");
    return kBatchFailed;
  }
  return failed != 0 ? kBatchFailed : kBatchDone;
}
