// The folder converter as built, on every system (under wine for
// Windows): a small tree converted, each movie's folder compared file by
// file with the converter's own conversion of that movie, results.tsv and
// the summary to the byte, a run again that skips what is done and redoes
// what changed, and the refusals of folders inside each other. The shell
// test (check_batch.sh) takes the rest on POSIX systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "batch/batch.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = ANIMJ_PROGRAM;
const std::string kBatch = ANIMJ_BATCH;
const std::string kExamples = std::string(ANIMJ_SOURCE_DIR) + "/examples/";

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string joined(const std::string& folder, const std::string& name) { return folder + kSeparator + name; }

// A field of results.tsv whose text has no control characters.
std::string field(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

// Every file in `folder` by name, with its bytes.
std::map<std::string, Bytes> files_in(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(utf8_path(folder))) {
    files[utf8_name(entry.path().filename())] = read_file(utf8_name(entry.path()));
  }
  return files;
}

// A tree of movies in a scratch folder: two examples (one in a folder
// whose name has a space), a broken movie and a text.
struct Tree {
  TempDir dir;
  std::string movies = dir.file("movies");
  std::string frames = dir.file("frames");
  std::string bouncing = joined(movies, "bouncing.anim");
  std::string hamsweep = joined(joined(movies, "sub folder"), "ham");
  std::string broken = joined(joined(movies, "old"), "broken.anim");
  Tree() {
    fs::create_directories(utf8_path(joined(movies, "sub folder")));
    fs::create_directories(utf8_path(joined(movies, "old")));
    write_file(bouncing, read_file(kExamples + "bouncing.anim"));
    write_file(hamsweep, read_file(kExamples + "hamsweep.anim"));
    const std::string junk = std::string("FORM\0\0\0\x10", 8) + "ANIMjunkjunk";
    write_file(broken, Bytes(junk.begin(), junk.end()));
    const std::string text = "just text";
    write_file(joined(movies, "notes.txt"), Bytes(text.begin(), text.end()));
  }
};

constexpr const char* kBrokenReason =
    "The first frame wasn't found or wasn't valid. (found \"junk\" at byte 12 where the first picture should be)";
constexpr const char* kSkipped = "skipped: converted before; the movie and its files are as they were";

// The movie's folder under frames/ holds what the converter writes for it
// under the same base name, and the batch's record.
void expect_as_converted(const std::string& movie, const std::string& folder, const std::string& stem) {
  SCOPED_TRACE(movie);
  TempDir direct;
  const RunResult r = run_program(kProgram, {movie, direct.file(stem)}, "y\n");
  ASSERT_EQ(r.exit_status, 0) << r.output;
  std::map<std::string, Bytes> got = files_in(folder);
  ASSERT_EQ(got.erase(".animj-frames-batch"), 1u);
  EXPECT_EQ(got, files_in(utf8_name(direct.path())));
}

std::string results_line(const std::string& movie, const std::string& status, const std::string& frames,
                         const std::string& reason) {
  return field(movie) + "\t" + status + "\t" + frames + "\t" + field(reason) + "\t\n";
}

// The batch starts itself for each movie, which a user-mode emulator
// cannot follow.
#if defined(ANIMJ_BATCH_EMULATED)
#define SKIP_UNDER_EMULATION() GTEST_SKIP() << "the batch starts itself, which the emulator cannot follow"
#else
#define SKIP_UNDER_EMULATION() (void)0
#endif

TEST(BatchProgram, ConvertsATreeAsTheConverterDoes) {
  SKIP_UNDER_EMULATION();
  const Tree tree;
  const RunResult r = run_program(kBatch, {"-j", "2", tree.movies, tree.frames}, "");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.output, "3 movies: 2 converted (0 done before), 1 failed; 1 file that is not a movie; results in " +
                          joined(tree.frames, "results.tsv") + "\n");
  EXPECT_EQ(r.errors, "animj-frames-batch: " + tree.broken + ": " + kBrokenReason + "\n");
  EXPECT_EQ(read_text_file(joined(tree.frames, "results.tsv")),
            std::string("movie\tstatus\tframes\treason\tfilm\n") +
                results_line(tree.bouncing, "converted", "24", "") +
                results_line(tree.broken, "failed", "", kBrokenReason) +
                results_line(tree.hamsweep, "converted", "12", ""));
  expect_as_converted(tree.bouncing, joined(tree.frames, "bouncing.anim"), "bouncing");
  expect_as_converted(tree.hamsweep, joined(joined(tree.frames, "sub folder"), "ham"), "ham");
  EXPECT_FALSE(fs::exists(utf8_path(joined(joined(tree.frames, "old"), "broken.anim"))));
  EXPECT_FALSE(fs::exists(utf8_path(joined(tree.frames, ".animj-frames-batch"))));
}

TEST(BatchProgram, SkipsWhatIsDoneAndConvertsWhatChanged) {
  SKIP_UNDER_EMULATION();
  const Tree tree;
  ASSERT_EQ(run_program(kBatch, {tree.movies, tree.frames}, "").exit_status, 1);
  RunResult r = run_program(kBatch, {tree.movies, tree.frames}, "");
  EXPECT_EQ(r.output, "3 movies: 2 converted (2 done before), 1 failed; 1 file that is not a movie; results in " +
                          joined(tree.frames, "results.tsv") + "\n");
  EXPECT_EQ(read_text_file(joined(tree.frames, "results.tsv")),
            std::string("movie\tstatus\tframes\treason\tfilm\n") +
                results_line(tree.bouncing, "converted", "24", kSkipped) +
                results_line(tree.broken, "failed", "", kBrokenReason) +
                results_line(tree.hamsweep, "converted", "12", kSkipped));

  // The last byte of one movie changed, its size and time kept; a frame of
  // the other gone.
  Bytes bytes = read_file(tree.bouncing);
  const fs::file_time_type time = fs::last_write_time(utf8_path(tree.bouncing));
  bytes.back() = static_cast<std::uint8_t>(bytes.back() ^ 0xFF);
  write_file(tree.bouncing, bytes);
  fs::last_write_time(utf8_path(tree.bouncing), time);
  fs::remove(utf8_path(joined(joined(joined(tree.frames, "sub folder"), "ham"), "ham.0005.bmp")));
  r = run_program(kBatch, {tree.movies, tree.frames}, "");
  EXPECT_EQ(r.output, "3 movies: 2 converted (0 done before), 1 failed; 1 file that is not a movie; results in " +
                          joined(tree.frames, "results.tsv") + "\n");
  expect_as_converted(tree.hamsweep, joined(joined(tree.frames, "sub folder"), "ham"), "ham");
}

// A frame that cannot be saved (its name taken by a folder) fails its
// movie, with the system's reason, and the frames before it kept and
// counted; the other movies go on.
TEST(BatchProgram, AFrameThatCannotBeSavedFailsItsMovie) {
  SKIP_UNDER_EMULATION();
  const Tree tree;
  const std::string folder = joined(tree.frames, "bouncing.anim");
  const std::string taken = joined(folder, "bouncing.0003.bmp");
  fs::create_directories(utf8_path(taken));
  write_file(joined(taken, "inside"), Bytes{'x'});
  const RunResult r = run_program(kBatch, {tree.movies, tree.frames}, "");
  EXPECT_EQ(r.exit_status, 1);
  const std::string said = "animj-frames-batch: " + tree.bouncing + ": Unable to save " + taken;
  const std::size_t at = r.errors.find(said);
  ASSERT_NE(at, std::string::npos) << r.errors;
  const std::size_t end = r.errors.find('\n', at);
  // The system's words after the name: on Windows a folder cannot be
  // replaced by a file, which it refuses as access denied.
  const std::string cause = r.errors.substr(at + said.size(), end - at - said.size());
#ifndef _WIN32
  EXPECT_EQ(cause, ": is a directory");
#else
  EXPECT_EQ(cause, ": permission denied");
#endif
  const std::string reason = "Unable to save " + taken + cause;
  EXPECT_EQ(read_text_file(joined(tree.frames, "results.tsv")),
            std::string("movie\tstatus\tframes\treason\tfilm\n") +
                results_line(tree.bouncing, "failed", "2", reason) +
                results_line(tree.broken, "failed", "", kBrokenReason) +
                results_line(tree.hamsweep, "converted", "12", ""));
  std::vector<std::string> kept = list_files(utf8_path(folder));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"bouncing.0001.bmp", "bouncing.0002.bmp", "bouncing.0003.bmp"}));
}

// With --salvage a movie that does not load is salvaged into its folder,
// as the salvage program writes it, and results.tsv says what was lost.
TEST(BatchProgram, SalvagesWhatTheConverterRefuses) {
  SKIP_UNDER_EMULATION();
  const Tree tree;
  const std::string half = joined(tree.movies, "half.anim");
  const Bytes ham = read_file(kExamples + "hamsweep.anim");
  write_file(half, Bytes(ham.begin(), ham.begin() + 50000));
  const RunResult r = run_program(kBatch, {"--salvage", tree.movies, tree.frames}, "");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.output, "4 movies: 2 converted (0 done before), 1 salvaged, 1 failed; 1 file that is not a movie; "
                      "results in " + joined(tree.frames, "results.tsv") + "\n");
  const std::string lost =
      "The movie is damaged from byte 42412 (the file ends at byte 50000, inside the delta that starts at byte "
      "42412). Its FORM header gives 112170 bytes: the last 62170 are missing, with the rest of delta 3, the ANSQ "
      "chunk and any deltas after delta 3. Recovered: the first picture; 2 of 3 deltas (lost: 3, which the end of the "
      "file cut). The ANSQ chunk is lost: order and timing are taken from the stored deltas, each once.";
  EXPECT_EQ(read_text_file(joined(tree.frames, "results.tsv")),
            std::string("movie\tstatus\tframes\treason\tfilm\n") +
                results_line(tree.bouncing, "converted", "24", "") +
                results_line(half, "salvaged", "3", lost) +
                results_line(tree.broken, "failed", "", std::string(kBrokenReason) + "; nothing can be recovered") +
                results_line(tree.hamsweep, "converted", "12", ""));
  TempDir direct;
  const RunResult salvaged = run_program(ANIMJ_SALVAGE, {half, direct.file("half")}, "y\n");
  ASSERT_EQ(salvaged.exit_status, 0) << salvaged.output;
  EXPECT_EQ(files_in(joined(tree.frames, "half.anim")), files_in(utf8_name(direct.path())));
}

// With --salvage a movie that loads but is damaged (the end of its ANSQ
// cut off, a bad block inside a delta) is salvaged too, and says so; its
// folder holds what the salvage program writes. Without, it is converted
// as the converter converts it.
TEST(BatchProgram, SalvagesAMovieThatLoadsButIsDamaged) {
  SKIP_UNDER_EMULATION();
  TempDir dir;
  const std::string movies = dir.file("movies");
  const std::string frames = dir.file("frames");
  fs::create_directories(utf8_path(movies));
  const Bytes whole = read_file(kExamples + "bouncing.anim");
  Bytes block = whole;
  std::fill_n(block.begin() + 20000, 512, std::uint8_t{0});
  write_file(joined(movies, "short.anim"), Bytes(whole.begin(), whole.end() - 1));
  write_file(joined(movies, "block.anim"), block);
  RunResult r = run_program(kBatch, {"--salvage", movies, frames}, "");
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  const std::string results = read_text_file(joined(frames, "results.tsv"));
  EXPECT_NE(results.find("\tsalvaged\t23\tThe movie is damaged from byte 101634 (the converter loads it all the same)."),
            std::string::npos)
      << results;
  EXPECT_NE(results.find("\tsalvaged\t24\tThe movie is damaged from byte 20238 (the converter loads it all the same). "
                         "Delta 2 ends at byte 20238"),
            std::string::npos)
      << results;
  TempDir direct;
  const RunResult salvaged = run_program(ANIMJ_SALVAGE, {joined(movies, "short.anim"), direct.file("short")}, "y\n");
  ASSERT_EQ(salvaged.exit_status, 0) << salvaged.output;
  EXPECT_EQ(files_in(joined(frames, "short.anim")), files_in(utf8_name(direct.path())));

  fs::remove_all(utf8_path(frames));
  r = run_program(kBatch, {movies, frames}, "");
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  expect_as_converted(joined(movies, "block.anim"), joined(frames, "block.anim"), "block");
}

TEST(BatchProgram, RefusesFoldersInsideEachOther) {
  const Tree tree;
  struct Case {
    std::string name;
    std::string source;
    std::string output;
    std::string message;
  };
  const std::string inner = joined(tree.movies, "sub folder");
  const std::vector<Case> cases = {
      {"output inside source", tree.movies, joined(inner, "new"),
       joined(inner, "new") + ": is inside " + tree.movies + "; give a folder outside it"},
      {"the same folder", tree.movies, tree.movies, tree.movies + ": is inside " + tree.movies},
      {"source inside output", inner, tree.movies,
       inner + ": is inside " + tree.movies + "; give an output folder outside it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_program(kBatch, {c.source, c.output}, "");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_FALSE(fs::exists(utf8_path(joined(inner, "new"))));
    EXPECT_EQ(list_files(utf8_path(inner)), std::vector<std::string>{"ham"});
  }
}

// Where the project builds no film maker (Windows), --film says so rather
// than asking for a program to be named that does not exist there; and
// nothing is made.
TEST(BatchProgram, FilmsWhereNoFilmMakerIsBuiltSaySo) {
  if (platform::kFilmMakerBuilt) GTEST_SKIP() << "a film maker is built for this system";
  const char* named = std::getenv("ANIMJ_FRAMES_VIDEO");
  if (named != nullptr && named[0] != '\0') GTEST_SKIP() << "ANIMJ_FRAMES_VIDEO names a film maker";
  const Tree tree;
  const RunResult r = run_program(kBatch, {"--film", "mkv", tree.movies, tree.frames}, "");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.output, "");
  std::string errors = r.errors;
  std::erase(errors, '\r');
  EXPECT_EQ(errors,
            "animj-frames-batch: --film: the film maker, animj-frames-video, is not built for Windows; "
            "the web page that comes with this program makes the films\n");
}

// ---- The record of a conversion -------------------------------------------------

TEST(BatchRecord, TheMovieHashIsPinned) {
  // Values of the design computed apart from this code; the same on a
  // big-endian system, where the words are still read little-endian.
  const auto counting = [](std::size_t n, unsigned step, unsigned start) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * step + start) & 0xFF);
    return bytes;
  };
  const auto text = [](const std::string& t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t want;
  } cases[] = {
      {"empty", {}, 0xF694137DE5211477u},
      {"one byte", text("a"), 0xA4CD79AE9A2C5208u},
      {"seven bytes", text("abcdefg"), 0xAED4CEA20864E8B0u},
      {"one word", text("abcdefgh"), 0x479FA0C55D38F2D5u},
      {"31 bytes", counting(31, 1, 0), 0xC3855796604768B9u},
      {"32 bytes: the four lanes once", counting(32, 1, 0), 0x6EFD588F7D0B67A7u},
      {"33 bytes", counting(33, 1, 0), 0x602A37A2190D759Bu},
      {"1000 bytes", counting(1000, 7, 3), 0xB697567715BE5D59u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(movie_hash_64(c.bytes), c.want);
  }
}

TEST(BatchRecord, EveryBitOfTheMovieCounts) {
  // A byte changed anywhere, in any lane, in the words after the stripes
  // or in the tail, changes the hash; so does a byte more or less.
  std::vector<std::uint8_t> bytes(77);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 5);
  const std::uint64_t whole = movie_hash_64(bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (const unsigned bit : {0x01u, 0x80u}) {
      std::vector<std::uint8_t> changed = bytes;
      changed[i] = static_cast<std::uint8_t>(changed[i] ^ bit);
      EXPECT_NE(movie_hash_64(changed), whole) << "byte " << i << " bit " << bit;
    }
  }
  EXPECT_NE(movie_hash_64(std::span(bytes).first(76)), whole);
  bytes.push_back(0);
  EXPECT_NE(movie_hash_64(bytes), whole);
}

TEST(BatchRecord, TheRecordNamesItsFormat) {
  ConversionRecord record;
  record.movie_size = 1234;
  record.movie_time = 1700000000123456789;
  record.movie_hash = 0x0123456789ABCDEFu;
  record.frames = 24;
  record.frame_size = 64054;
  record.listing_size = 321;
  record.film = "m.mkv";
  record.film_options = "rate 60";
  record.film_size = 999;
  record.movie = "sub/m.anim";
  const std::string text = record_text(record);
  ASSERT_EQ(text.rfind("animj-frames-batch 2\n", 0), 0u) << text;
  ConversionRecord read;
  ASSERT_EQ(read_record_text(text, read), RecordReading::current);
  EXPECT_EQ(record_text(read), text);

  const std::string lines = text.substr(text.find('\n') + 1);
  const std::string ten_lines = lines;
  const std::string nine_lines = lines.substr(0, lines.rfind("movie "));
  const struct {
    const char* name;
    std::string text;
    RecordReading want;
  } cases[] = {
      {"format 1 with the movie's name", "animj-frames-batch 1\n" + ten_lines, RecordReading::older},
      {"format 1 of before the name", "animj-frames-batch 1\n" + nine_lines, RecordReading::older},
      {"format 2 without the name", "animj-frames-batch 2\n" + nine_lines, RecordReading::unreadable},
      {"a format to come", "animj-frames-batch 3\n" + ten_lines, RecordReading::unreadable},
      {"cut short", text.substr(0, 40), RecordReading::unreadable},
      {"no first line", lines, RecordReading::unreadable},
      {"empty", "", RecordReading::unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConversionRecord other;
    EXPECT_EQ(read_record_text(c.text, other), c.want);
  }
}

// FNV-1a of 64 bits, as the records of format 1 hashed their movies.
std::string fnv1a_hex(const Bytes& bytes) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3u;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

TEST(BatchProgram, ARecordOfTheFormerFormatIsRedoneOnce) {
  SKIP_UNDER_EMULATION();
  const Tree tree;
  ASSERT_EQ(run_program(kBatch, {tree.movies, tree.frames}, "").exit_status, 1);
  // Each record as the version before wrote it: its first line, and the
  // FNV-1a hash of the movie, which the movie still matches.
  const std::vector<std::pair<std::string, std::string>> movies = {
      {tree.bouncing, joined(joined(tree.frames, "bouncing.anim"), ".animj-frames-batch")},
      {tree.hamsweep, joined(joined(joined(tree.frames, "sub folder"), "ham"), ".animj-frames-batch")},
  };
  for (const auto& [movie, record] : movies) {
    std::string text = read_text_file(record);
    ASSERT_EQ(text.rfind("animj-frames-batch 2\n", 0), 0u) << text;
    text.replace(0, std::string("animj-frames-batch 2").size(), "animj-frames-batch 1");
    const std::size_t hash = text.find("\nmovie-hash ");
    ASSERT_NE(hash, std::string::npos);
    text.replace(hash + 12, 16, fnv1a_hex(read_file(movie)));
    write_file(record, Bytes(text.begin(), text.end()));
  }
  RunResult r = run_program(kBatch, {tree.movies, tree.frames}, "");
  EXPECT_EQ(r.output, "3 movies: 2 converted (0 done before), 1 failed; 1 file that is not a movie; results in " +
                          joined(tree.frames, "results.tsv") + "\n");
  for (const auto& [movie, record] : movies) {
    EXPECT_EQ(read_text_file(record).rfind("animj-frames-batch 2\n", 0), 0u) << record;
  }
  expect_as_converted(tree.bouncing, joined(tree.frames, "bouncing.anim"), "bouncing");
  r = run_program(kBatch, {tree.movies, tree.frames}, "");
  EXPECT_EQ(r.output, "3 movies: 2 converted (2 done before), 1 failed; 1 file that is not a movie; results in " +
                          joined(tree.frames, "results.tsv") + "\n");
}

}  // namespace
