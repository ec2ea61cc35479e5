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
#include <map>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "facts/base_name.h"
#include "movie/signature.h"
#include "output/whole_file.h"
#include "platform/folders.h"
#include "platform/own_folder.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

constexpr const char* kLockName = "lock";
// The lock of OUTPUT, that every run into it holds (own_folder.h).
constexpr const char* kOutputLockName = ".animj-frames-batch.lock";

void say_error(const std::string& message) {
  const std::string line = std::string(kBatchName) + ": " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A movie found under SOURCE.
struct FoundMovie {
  std::string relative;  // under SOURCE, folders separated by "/"
  std::string path;      // SOURCE joined with it, as the batch names the movie
  std::string folder;    // its folder under OUTPUT, folders separated by "/"
  std::string shares_with;  // the movie whose folder's name its own would take, or empty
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
      } else if (entry.kind == platform::EntryKind::other) {
        // A FIFO, a device or a socket: not a movie, and not opened, since
        // opening some is an act of its own (a socket cannot be opened at
        // all).
        ++tree.others;
      } else if (!platform::read_first_bytes(path, kMovieSignatureSize, first, &reason)) {
        say_error(path + ": cannot be read: " + reason);
        tree.unread = true;
      } else if (begins_as_movie(first)) {
        tree.movies.push_back({inner, path, inner, {}, false, {}});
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

// "K-of-N", the share of a run's results file and scratch folder, K and
// N of one to four digits.
bool is_share(const std::string& text) {
  const std::size_t of = text.find("-of-");
  const auto digits = [&](std::size_t start, std::size_t end) {
    return end > start && end - start <= 4 && text.find_first_not_of("0123456789", start) >= end;
  };
  return of != std::string::npos && digits(0, of) && digits(of + 4, text.size());
}

// What the name at the top of OUTPUT would take the place of, or none:
// the results, the scratch folder or the lock of this run or of any
// other, a run of every movie or a share of any split. Names are taken as
// a disk that ignores case would take them.
const char* name_taken(const std::string& name) {
  const std::string key = folded_name(name);
  const std::string scratch = kScratchFolderName;
  if (key == "results.tsv") return "results";
  if (key == scratch) return "batch's scratch folder";
  if (key == kOutputLockName) return "batch's lock";
  const std::string results = "results.";
  if (key.size() > results.size() + 4 && key.compare(0, results.size(), results) == 0 &&
      key.compare(key.size() - 4, 4, ".tsv") == 0 &&
      is_share(key.substr(results.size(), key.size() - 4 - results.size()))) {
    return "results";
  }
  if (key.size() > scratch.size() + 1 && key.compare(0, scratch.size() + 1, scratch + ".") == 0 &&
      is_share(key.substr(scratch.size() + 1))) {
    return "batch's scratch folder";
  }
  return nullptr;
}

// Each movie's folder under OUTPUT: its path under SOURCE, but where two
// movies' paths differ only as a disk that ignores case or the Unicode
// forms takes for one, the first in the order of their bytes keeps it and
// each other's ends in "~" and the first eight hexadecimal digits of the
// FNV-1a hash of its path. The folders come from the whole tree, before a
// share takes its part, so that every share and every run gives a movie
// the same folder. Returns 1, or 0 when two folders still meet (a movie
// named as another's renamed folder), with the message said.
int assign_folders(std::vector<FoundMovie>& movies, const std::string& source) {
  // `movies` is sorted by the bytes of their paths.
  std::map<std::string, std::size_t> first_of;  // a folded path -> the movie that keeps it
  for (std::size_t i = 0; i < movies.size(); ++i) {
    FoundMovie& movie = movies[i];
    const auto [at, added] = first_of.emplace(folded_name(movie.relative), i);
    if (added) continue;
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08llx",
                  static_cast<unsigned long long>(fnv1a_64(movie.relative) >> 32));
    movie.folder = movie.relative + "~" + hash;
    movie.shares_with = movies[at->second].relative;
  }
  std::map<std::string, std::size_t> folders;
  for (std::size_t i = 0; i < movies.size(); ++i) {
    const auto [at, added] = folders.emplace(folded_name(movies[i].folder), i);
    if (added) continue;
    say_error(platform::join_path(source, native_relative(movies[i].relative)) + " and " +
              platform::join_path(source, native_relative(movies[at->second].relative)) +
              ": their folders would meet on a disk that ignores case or Unicode forms; rename one");
    return 0;
  }
  return 1;
}

struct Batch {
  BatchOptions options;
  std::string source;
  std::string output;
  std::string results_name;  // results.tsv, or results.K-of-N.tsv
  std::string scratch;       // the scratch folder's path
  std::string scratch_name;  // its name in OUTPUT
  std::string self;
  std::string film_maker;
  Tree tree;
  // Held while the batch runs (open_scratch, close_scratch).
  platform::HeldFolder output_folder;
  platform::HeldFolder scratch_folder;
  platform::FileLock output_lock;
  platform::FileLock scratch_lock;
  // The line of progress on standard error, when that is a terminal: its
  // length while it is shown, else 0.
  bool progress = false;
  std::size_t progress_shown = 0;
};

// The checks before anything is made; the status to exit with, or -1 to
// go on.
int check_batch(Batch& batch) {
  const BatchOptions& options = batch.options;
  if (platform::is_file(batch.source)) {
    say_error(batch.source + ": is a file, not a folder; SOURCE is a folder of movies");
    return kExitFailed;
  }
  if (!platform::is_folder(batch.source)) {
    say_error(batch.source + ": no such folder");
    return kExitFailed;
  }
  const std::string source_path = platform::resolved_path(batch.source);
  const std::string output_path = platform::resolved_path(batch.output);
  if (source_path.empty() || output_path.empty()) {
    say_error(batch.source + " or " + batch.output + ": cannot be read");
    return kExitFailed;
  }
  if (platform::path_within(output_path, source_path)) {
    say_error(batch.output + ": is inside " + batch.source + "; give a folder outside it");
    return kExitUsage;
  }
  if (platform::path_within(source_path, output_path)) {
    say_error(batch.source + ": is inside " + batch.output + "; give an output folder outside it");
    return kExitUsage;
  }
  const std::string share = options.shards == 0 ? ""
                                                : "." + std::to_string(options.shard) + "-of-" +
                                                      std::to_string(options.shards);
  batch.results_name = "results" + share + ".tsv";
  batch.scratch_name = kScratchFolderName + share;
  batch.scratch = platform::join_path(batch.output, batch.scratch_name);
  const std::string results = platform::join_path(batch.output, batch.results_name);
  if (platform::is_folder(results)) {
    say_error(results + ": is a folder");
    return kExitFailed;
  }
  if (!options.film.empty()) {
    const char* named = std::getenv("ANIMJ_FRAMES_VIDEO");
    batch.film_maker = named != nullptr && named[0] != '\0'
                           ? std::string(named)
                           : platform::join_path(folder_of_program(batch.self),
                                                 std::string("animj-frames-video") + platform::kProgramSuffix);
    if (!platform::is_program(batch.film_maker)) {
      // Where no film maker is built, there is none to name.
      if ((named == nullptr || named[0] == '\0') && !platform::kFilmMakerBuilt) {
        say_error("--film: the film maker, animj-frames-video, is not built for Windows; the web page that "
                  "comes with this program makes the films");
        return kExitFailed;
      }
      say_error(batch.film_maker + ": not found; it makes the films (name it in ANIMJ_FRAMES_VIDEO)");
      return kExitFailed;
    }
  }

  batch.tree = find_movies(batch.source);
  // A movie's folder must not take the place of the results, the scratch
  // folder or the lock of any run: a movie, or a folder of movies, of such
  // a name at the top of SOURCE, in this run's share or another's.
  for (const FoundMovie& movie : batch.tree.movies) {
    const std::string top = movie.relative.substr(0, movie.relative.find('/'));
    const char* taken = name_taken(top);
    if (taken == nullptr) continue;
    const bool folder = top.size() != movie.relative.size();
    say_error(platform::join_path(batch.source, top) + ": a " + (folder ? "folder of movies" : "movie") +
              " of this name would take the place of the " + taken + "; rename it");
    return kExitUsage;
  }
  if (!assign_folders(batch.tree.movies, batch.source)) return kExitUsage;
  if (options.shards != 0) {
    std::erase_if(batch.tree.movies,
                  [&](const FoundMovie& movie) { return shard_of(movie.relative, options.shards) != options.shard; });
  }
  return -1;
}

// OUTPUT made and held, its lock taken, and the scratch folder made,
// locked and cleared of what a run killed before left in it; none of them
// through a link. Returns 1, or 0 with the message said.
int open_scratch(Batch& batch) {
  std::string reason;
  if (!platform::make_folders(batch.output, &reason)) {
    say_error(batch.output + ": cannot make the folder: " + reason);
    return 0;
  }
  if (!platform::hold_folder(batch.output, batch.output_folder, &reason)) {
    say_error(batch.output + ": cannot be opened: " + reason);
    return 0;
  }
  const std::string lock_path = platform::join_path(batch.output, kOutputLockName);
  bool busy = false;
  if (platform::inner_kind(batch.output_folder, kOutputLockName) == platform::InnerKind::link) {
    say_error(lock_path + ": is a link; the batch follows no link in " + batch.output + ": remove it");
    return 0;
  }
  if (!platform::take_output_lock(batch.output_folder, kOutputLockName, batch.options.shards, batch.output_lock,
                                  busy, &reason)) {
    say_error(busy ? batch.output + ": another " + kBatchName + " is at work in it" +
                         (batch.options.shards == 0 ? std::string() : ", on movies this share would meet")
                   : lock_path + ": cannot make the lock: " + reason);
    return 0;
  }
  platform::InnerKind found = platform::InnerKind::none;
  if (!platform::hold_inner_folder(batch.output_folder, batch.scratch_name, batch.scratch_folder, found, &reason)) {
    say_error(found == platform::InnerKind::link    ? batch.scratch + ": is a link; the batch follows no link in " +
                                                          batch.output + ": remove it"
              : found == platform::InnerKind::other ? batch.scratch + ": is not a folder; the batch keeps its " +
                                                          "scratch folder there: remove it"
                                                    : batch.scratch + ": cannot make the scratch folder: " + reason);
    return 0;
  }
  if (!platform::take_inner_lock(batch.scratch_folder, kLockName, batch.scratch_lock, busy, &reason)) {
    say_error(busy ? batch.output + ": another " + kBatchName + " is at work in it (its scratch folder is " +
                         batch.scratch + ")"
                   : batch.scratch + ": cannot make the scratch folder's lock: " + reason);
    return 0;
  }
  platform::clear_held_folder(batch.scratch_folder, kLockName);
  return 1;
}

// The scratch folder cleared and removed, and the locks let go: the
// scratch folder's first, since Windows removes no file that is open.
void close_scratch(Batch& batch) {
  // A scratch folder whose lock another run holds is that run's.
  if (batch.scratch_lock.handle != -1) {
    platform::clear_held_folder(batch.scratch_folder, kLockName);
    platform::release_file_lock(batch.scratch_lock);
    platform::remove_inner(batch.scratch_folder, kLockName);
    platform::let_go_folder(batch.scratch_folder);
    platform::remove_inner(batch.output_folder, batch.scratch_name);
  }
  platform::let_go_folder(batch.scratch_folder);
  platform::release_output_lock(batch.output_folder, kOutputLockName, batch.output_lock);
  platform::let_go_folder(batch.output_folder);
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
  job.relative = movie.relative;
  job.folder = platform::join_path(batch.output, native_relative(movie.folder));
  // The frames' base name by the rule every face follows (the page's
  // entries too); the folder keeps the movie's own name.
  job.stem = movie_base_name(movie.relative.substr(movie.relative.rfind('/') + 1));
  job.result_file = result_file(batch, index);
  job.film = batch.options.film;
  job.film_maker = batch.film_maker;
  job.film_options = batch.options.film_options;
  job.salvage = batch.options.salvage;
  job.verify = batch.options.verify;
  return job;
}

// How many movies are done of how many, on standard error when that is a
// terminal: one line, written over from its start ("\r") as each movie is
// done, and blanked before any other line is written there and at the
// end, so that the messages and the summary stand as they would without
// it. Nothing of it is written when standard error is not a terminal.
void show_progress(Batch& batch, std::size_t done) {
  if (!batch.progress) return;
  // Built by appending in place: string sums give GCC's -Wrestrict a
  // false hit at -O3.
  std::string line = "\r";
  line.append(std::to_string(done));
  line.append(" of ");
  line.append(counted(batch.tree.movies.size(), "movie", "movies"));
  line.append(" done");
  const std::size_t length = line.size() - 1;
  // Blanks over what is left of a longer line before.
  if (batch.progress_shown > length) line.append(batch.progress_shown - length, ' ');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  batch.progress_shown = length;
}

void clear_progress(Batch& batch) {
  if (batch.progress_shown == 0) return;
  std::string blank(batch.progress_shown + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  std::fflush(stderr);
  batch.progress_shown = 0;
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
  if (movie.result.outcome == Outcome::failed) {
    clear_progress(batch);
    say_error(movie.path + ": " + movie.result.reason);
  }
}

// Runs the workers, up to N at once. Returns 0, or the stop request that
// ended the run; the conversions under way then are ended and waited for.
//
// A worker whose start the system refuses for now (too many processes,
// as under a limit of the user's processes, or too little memory) is
// started again once a running worker has ended and given back what it
// held; only a start refused while none runs fails its movie.
int run_workers(Batch& batch) {
  unsigned jobs = batch.options.jobs != 0 ? batch.options.jobs : platform::processor_count();
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, platform::kMostProcessesWaitedFor));
  std::vector<platform::Process> running;
  std::vector<std::size_t> movie_of;  // the movie of each running worker
  std::size_t next = 0;
  std::size_t done = 0;
  const std::size_t count = batch.tree.movies.size();
  batch.progress = platform::error_is_terminal();
  show_progress(batch, done);
  for (;;) {
    bool refused_for_now = false;
    while (platform::stop_request() == 0 && !refused_for_now && running.size() < jobs && next < count) {
      platform::StartRequest request;
      request.program = batch.self;
      request.arguments = worker_arguments(job_for(batch, next));
      request.own_group = true;
      request.this_program = true;
      platform::Process process;
      std::string reason;
      bool passing = false;
      if (platform::start_process(request, process, &reason, &passing)) {
        running.push_back(process);
        movie_of.push_back(next);
        ++next;
      } else if (passing && !running.empty()) {
        refused_for_now = true;
      } else {
        FoundMovie& movie = batch.tree.movies[next];
        movie.has_result = true;
        movie.result = {Outcome::failed, "", batch.self + ": its conversion cannot be started: " + reason, ""};
        clear_progress(batch);
        say_error(movie.path + ": " + movie.result.reason);
        ++next;
        show_progress(batch, ++done);
      }
    }
    if (running.empty() && (next == count || platform::stop_request() != 0)) break;
    platform::ProcessEnd end;
    const long ended = platform::wait_for_any(running, end);
    if (ended < 0) break;
    const auto i = static_cast<std::size_t>(ended);
    take_result(batch, movie_of[i], end);
    running.erase(running.begin() + ended);
    movie_of.erase(movie_of.begin() + ended);
    show_progress(batch, ++done);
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
  clear_progress(batch);
  return stop;
}

// Why a movie's folder is not named as the movie.
std::string renamed_note(const FoundMovie& movie) {
  return "its folder is " + movie.folder + ": a disk that ignores case or Unicode forms takes its name for " +
         movie.shares_with + "'s";
}

// results.tsv, sorted by the lines' bytes, with a first line that names
// the columns; its lines end in a line feed on every system.
int write_results(const Batch& batch) {
  std::vector<std::string> lines;
  for (const FoundMovie& movie : batch.tree.movies) {
    if (!movie.has_result) continue;
    const MovieResult& r = movie.result;
    std::string reason = r.reason;
    if (!movie.shares_with.empty()) {
      reason += (reason.empty() ? "" : "; ") + renamed_note(movie);
    }
    lines.push_back(escape_field(movie.path) + "\t" + (r.outcome == Outcome::failed     ? "failed"
                                                       : r.outcome == Outcome::salvaged ? "salvaged"
                                                                                        : "converted") +
                    "\t" + escape_field(r.frames) + "\t" + escape_field(reason) + "\t" + escape_field(r.film) + "\n");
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
  if (!open_scratch(batch)) {
    close_scratch(batch);
    return kExitFailed;
  }

  const int stop = batch.tree.movies.empty() ? platform::stop_request() : run_workers(batch);
  const int stopped = stop != 0 ? stop : platform::stop_request();
  std::size_t converted = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  std::size_t salvaged = 0;
  std::size_t not_done = 0;
  std::size_t renamed = 0;
  for (const FoundMovie& movie : batch.tree.movies) {
    if (!movie.shares_with.empty()) ++renamed;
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
  close_scratch(batch);
  if (!written) {
    say_error(results + ": cannot write the results");
    return stopped != 0 ? platform::stopped_status(stopped) : kExitFailed;
  }
  std::string summary = counted(batch.tree.movies.size(), "movie", "movies") + ": " + std::to_string(converted) +
                        " converted (" + std::to_string(skipped) + " done before), " +
                        (batch.options.salvage ? std::to_string(salvaged) + " salvaged, " : std::string()) +
                        std::to_string(failed) + " failed";
  if (stopped != 0) summary += ", " + std::to_string(not_done) + " not done: interrupted";
  if (batch.tree.others != 0) {
    summary += "; " + counted(batch.tree.others, "file that is not a movie", "files that are not movies");
  }
  if (renamed != 0) {
    summary += "; " + counted(renamed, "movie", "movies") + " in a folder not of its name (see the results)";
  }
  summary += "; results in " + results + "\n";
  std::fwrite(summary.data(), 1, summary.size(), stdout);
  std::fflush(stdout);
  if (stopped != 0) return platform::stopped_status(stopped);
  if (batch.tree.unread) {
    say_error(batch.source + ": some folders or files could not be read (see above)");
    return kExitFailed;
  }
  return failed != 0 ? kExitFailed : kExitDone;
}
