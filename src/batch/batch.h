// The folder converter: every movie under a folder converted through the
// core, several at a time, each in a child process of its own (this same
// program, started as a worker), into a mirror of the folder tree.
//
// The parent (batch.cpp) reads the command line, finds the movies by their
// first bytes, refuses what would mix the tree of movies with the tree of
// frames, and keeps up to N workers running; each worker (worker.cpp)
// converts one movie, makes its film with the film maker when asked, and
// leaves its result in the batch's scratch folder for the parent, which
// puts the results together in results.tsv.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "facts/exit_status.h"
#include "facts/fields.h"
#include "facts/film_request.h"

inline constexpr const char* kBatchName = "animj-frames-batch";

// The exit statuses (facts/exit_status.h): kExitDone when every movie was
// converted or none was found, kExitFailed when a movie failed or a folder
// or file could not be read or written, kExitUsage for the command line or
// folders that cannot be used together; a stopped run exits as
// platform::stopped_status says.

// ---- The command line (options.cpp) -------------------------------------------

struct BatchOptions {
  bool help = false;
  bool version = false;
  std::string source;
  std::string output;
  unsigned jobs = 0;     // 0: as many as there are processors
  std::string film;           // the film's extension as given, without a point; empty: none
  FilmOptions film_options;   // the films' shape and rate; by default each movie's own
  bool salvage = false;       // a movie that does not load is salvaged
  bool verify = false;        // each film checked against its movie
  unsigned shard = 0;    // this run's share K of N (from 1), or 0 for all
  unsigned shards = 0;
};

// Reads the arguments after the program's name. Returns 1, or 0 with the
// message for standard error in `problem` ("" for the usage text alone).
int read_batch_options(std::span<const std::string> arguments, BatchOptions& options, std::string& problem);

std::string batch_usage_text();

// Whether a film's extension, without its point, is one the film maker
// makes, in any case of letters.
bool is_film_kind(const std::string& extension);

// ---- Records (records.cpp) ------------------------------------------------------

// A field of results.tsv and of the records is escaped as the core's
// escape_field does (facts/fields.h).

// FNV-1a, 64 bits, a byte at a time: the hash of a path for --shard.
std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes);
std::uint64_t fnv1a_64(const std::string& text);

// The hash of a movie's bytes in its folder's record, 64 bits made eight
// bytes at a time, so that checking a movie costs about what reading it
// does: MurmurHash64A's multiply and shift mix of each 8-byte word, over
// four lanes of words side by side, the lanes then folded into one. A
// word is read from its bytes as little-endian, so the value is the same
// on every system.
std::uint64_t movie_hash_64(std::span<const std::uint8_t> bytes);

// Which share of N (from 1) a movie belongs to: by the hash of its path
// under SOURCE, its folders separated by "/" on every system.
unsigned shard_of(const std::string& relative_path, unsigned shards);

// ---- Folder names (folder_names.cpp) --------------------------------------------

// The key of a name or a path under which a disk that ignores case or the
// Unicode forms takes two spellings for one: letters folded as such disks
// fold them, composed letters decomposed; bytes that are not UTF-8 kept.
std::string folded_name(const std::string& name);

// What a worker hands the parent, in a file of the scratch folder.
enum class Outcome { converted, skipped, failed, salvaged };
struct MovieResult {
  Outcome outcome = Outcome::failed;
  std::string frames;  // the number of frames, or empty
  std::string reason;  // why it failed or was skipped, or empty
  std::string film;    // the film's path, or empty
};
std::string result_text(const MovieResult& result);
int read_result_text(const std::string& text, MovieResult& result);

// What a movie's folder keeps of its conversion, so that a run again can
// tell a movie that is done from one that changed since, or whose files
// did: the movie's size, time and hash; its frames, each of one size; the
// listing's size; the film's name, the options it was made with and its
// size; and the movie's path under SOURCE, so that a folder that two
// movies' names could share (on a disk that ignores case) tells whose it
// is.
struct ConversionRecord {
  std::uint64_t movie_size = 0;
  std::int64_t movie_time = 0;
  std::uint64_t movie_hash = 0;
  std::int64_t frames = 0;
  std::uint64_t frame_size = 0;
  std::uint64_t listing_size = 0;
  std::string film;  // the film's name in the folder, or empty
  std::string film_options;
  std::uint64_t film_size = 0;
  std::string movie;  // under SOURCE, folders separated by "/"
};
std::string record_text(const ConversionRecord& record);

// What a record's text is: one of this format, read into the record; one
// of an older format (whose hash is not movie_hash_64's, or which does not
// name its movie), which says nothing of whether the movie is done, so it
// is converted again and the record written anew; or no record at all.
enum class RecordReading { current, older, unreadable };
RecordReading read_record_text(const std::string& text, ConversionRecord& record);

// The record's name in a movie's folder.
inline constexpr const char* kRecordName = ".animj-frames-batch";

// ---- One movie (worker.cpp) -------------------------------------------------------

// The worker's first argument; the others are those worker_arguments
// gives. Not in the usage text: only the batch starts it.
inline constexpr const char* kWorkerFlag = "--worker";

// The scratch folder's name in OUTPUT, or its name with ".K-of-N" after
// it for a share.
inline constexpr const char* kScratchFolderName = ".animj-frames-batch";

struct MovieJob {
  std::string starter;       // the batch's process id, which the worker ends with
  std::string output;        // OUTPUT, which holds the folder and the scratch folder
  std::string movie;         // its path, as the batch names it
  std::string relative;      // its path under SOURCE, folders separated by "/"
  std::string folder;        // its folder under OUTPUT
  std::string stem;          // the frames' base name in the folder
  std::string result_file;   // where the worker leaves its result, in the scratch folder
  std::string film;          // the film's extension, or empty
  std::string film_maker;    // the film maker's path, with a film
  FilmOptions film_options;  // the film's shape and rate, or the movie's own
  bool salvage = false;      // salvage the movie when it does not load
  bool verify = false;       // check the film against the movie once made
};

std::vector<std::string> worker_arguments(const MovieJob& job);
// The job, from arguments that worker_arguments gave. Returns 1, or 0 with
// a line for standard error in `problem`: for arguments it never gives,
// and for a folder that is not inside OUTPUT, a stem that is not a plain
// name, or a result file that is not in a scratch folder of OUTPUT (a
// worker started by hand writes nowhere else).
int read_worker_arguments(std::span<const std::string> arguments, MovieJob& job, std::string& problem);

// Converts the movie and leaves its result. Returns the worker's exit
// status: 0 once the result is in place, 1 when it could not be written,
// or the status of a stopped run (platform::stopped_status) when it was
// asked to stop while its film was made: it then leaves no result, and
// its film maker has ended.
int run_worker(const MovieJob& job);

// ---- The batch (batch.cpp) ----------------------------------------------------------

int run_batch(const BatchOptions& options, const std::string& argv0);
