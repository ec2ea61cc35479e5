// The write path on POSIX systems, through the built program: every file
// a run leaves is whole, whatever stops it (a signal, a save that fails, a
// directory renamed under it); an older file is replaced only by a whole
// new one; links and FIFOs under the names are replaced, not followed; the
// movie is never written over; a frame costs at most seven system calls,
// and a signal at any one of them leaves whole files only (both under
// strace, where it is installed). Built for POSIX systems only: the Windows
// write path is in windows_output_test.cpp, and single file operations
// made to fail are in fault_injection_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "support/frames.h"
#include "support/process.h"
#include "support/reference.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

const std::string kProgram = ANIMJ_PROGRAM;
const std::string kSmallPrompt = summary_text(size_line(16, 2, 1, 0), 3, 4);

// The files of `dir` are whole frames or the listing, each as `whole` has
// it, and no temporary file.
void expect_only_whole_files(const std::filesystem::path& dir, const TempDir& whole) {
  const std::vector<std::string> all = list_files(whole.path());
  for (const std::string& name : list_files(dir)) {
    SCOPED_TRACE(name);
    ASSERT_NE(std::find(all.begin(), all.end(), name), all.end());
    EXPECT_EQ(read_file((dir / name).string()), read_file(whole.file(name)));
  }
}

}  // namespace

TEST(OutputSafety, ASignalLeavesOnlyWholeFrames) {
  const MovieInTempDir movie(write_movie(large_band_source()));
  TempDir whole;
  ASSERT_EQ(run_program(kProgram, {movie.path, whole.file("f")}, "y\n").exit_status, 0);
  ASSERT_EQ(list_files(whole.path()).size(), 6u);

  // Every signal that would end the program, the interrupts and the
  // timers and limits a shell may set.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                            SIGXCPU}) {
    SCOPED_TRACE(signal_number);
    TempDir out;
    const std::string base = out.file("f");
    // Sent while a temporary file is there, if the run is seen to make one.
    const RunResult r = run_and_act(kProgram, {movie.path, base}, "y\n", frame_name(base, 1) + "\n", [&](int child) {
      for (int wait = 0; wait < 20000 && !has_temporary_file(out.path()); ++wait) usleep(50);
      kill(child, signal_number);
    });
    EXPECT_EQ(r.signal, signal_number);
    EXPECT_EQ(r.errors, "");
    const std::vector<std::string> left = list_files(out.path());
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.front(), "f.0001.bmp");
    expect_only_whole_files(out.path(), whole);
    // Every name printed is a file that is there; at most the frame whose
    // name was about to be printed is there unnamed.
    std::size_t printed = 0;
    while (r.output.find(frame_name(base, static_cast<int>(printed) + 1) + "\n") != std::string::npos) ++printed;
    EXPECT_GE(left.size(), printed);
    EXPECT_LE(left.size(), printed + 1);
  }

  // A signal the program was started with ignored stays ignored.
  TempDir out;
  const std::string base = out.file("f");
  const RunResult r =
      run_and_signal(kProgram, {movie.path, base}, "y\n", frame_name(base, 1) + "\n", SIGUSR1, {SIGUSR1});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(list_files(out.path()).size(), 6u);
  expect_only_whole_files(out.path(), whole);
}

TEST(OutputSafety, ADirectoryRenamedDuringTheRunGetsWholeFramesOnly) {
  const MovieInTempDir movie(write_movie(large_band_source()));
  TempDir whole;
  ASSERT_EQ(run_program(kProgram, {movie.path, whole.file("f")}, "y\n").exit_status, 0);

  TempDir parent;
  const std::filesystem::path out = parent.path() / "out", moved = parent.path() / "moved";
  std::filesystem::create_directory(out);
  const std::string base = (out / "f").string();
  const RunResult r = run_and_act(kProgram, {movie.path, base}, "y\n", frame_name(base, 1) + "\n",
                                  [&](int) { std::filesystem::rename(out, moved); });
  // The run goes on in the directory it opened, wherever it now is.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(list_files(moved), list_files(whole.path()));
  expect_only_whole_files(moved, whole);
}

TEST(OutputSafety, EveryFrameNameTheSystemTakesWorks) {
  // Frame names (and the listing's) of 4095 bytes, the longest path the
  // system takes; the temporary names beside them are longer.
  const MovieSource m = small_movie_source();
  const MovieInTempDir movie(write_movie(m));
  // A short last component, so that the temporary name is not shortened.
  const std::size_t leaf = 100, want_directory = 4095 - 9 - 1 - leaf;  // ".0001.bmp", "_ansq.txt": 9 bytes
  std::filesystem::path deep = movie.dir.path();
  while (deep.string().size() < want_directory) {
    deep /= std::string(std::min<std::size_t>(200, want_directory - deep.string().size() - 1), 'd');
    std::filesystem::create_directory(deep);
  }
  const std::string base = (deep / std::string(leaf, 'b')).string();
  ASSERT_EQ(frame_name(base, 1).size(), 4095u);
  const RunResult r = run_program(kProgram, {movie.path, base}, "y\n");
  EXPECT_EQ(r.output, kSmallPrompt + frame_name_lines(base, 1, 4));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(list_files(deep).size(), 5u);
  EXPECT_EQ(read_file(frame_name(base, 4)), expected_bmp(16, 2, expected_colours(m, m.frames[3])));
}

TEST(OutputSafety, ASaveThatFailsKeepsTheOlderFile) {
  // Frames of 96054 bytes against a file size limit of 50000: frame 1
  // fails part way through.
  const MovieInTempDir large(write_movie(scene_movie(320, 100, 4, 3)));
  const std::string large_prompt = summary_text(size_line(320, 100, 4, 0), 2, 3);
  const MovieInTempDir small(write_movie(small_movie_source()));
  enum class InTheWay { nothing, older_file, directory };
  struct Case {
    const char* name;
    bool large;        // the 320 x 100 movie, else small_movie_source()'s
    int frames_saved;  // before the save that fails; 4: the listing's
    InTheWay in_the_way = InTheWay::nothing;                      // under the name that cannot be saved
    std::optional<unsigned long long> file_size = std::nullopt;  // the limit
    std::string subdirectory = "";  // of the output directory, for the base; not made
    bool read_only = false;         // the output directory's permissions are 0555
  };
  const Case cases[] = {
      {"a file size limit, with an older frame 1", true, 0, InTheWay::older_file, 50000},
      {"a file size limit, no older file", true, 0, InTheWay::nothing, 50000},
      {"frame 2's name is a directory", false, 1, InTheWay::directory},
      {"the listing's name is a directory", false, 4, InTheWay::directory},
      {"a directory that does not exist", false, 0, InTheWay::nothing, std::nullopt, "missing"},
      {"a directory that cannot be written", false, 0, InTheWay::nothing, std::nullopt, "", true},
  };
  const Bytes older(3000, 0xEE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read_only && geteuid() == 0) {
      std::cout << "not run: " << c.name << ", directory permissions do not bind root\n";
      continue;
    }
    TempDir out;
    const std::string base = out.file(c.subdirectory.empty() ? "f" : c.subdirectory + "/f");
    const std::string refused_leaf = c.frames_saved == 4 ? "f_ansq.txt" : frame_name("f", c.frames_saved + 1);
    const std::string refused = c.frames_saved == 4 ? base + "_ansq.txt" : frame_name(base, c.frames_saved + 1);
    if (c.in_the_way == InTheWay::older_file) write_file(refused, older);
    if (c.in_the_way == InTheWay::directory) std::filesystem::create_directory(refused);
    if (c.read_only) {
      ASSERT_EQ(chmod(out.path().c_str(), 0555), 0);
    }
    const RunResult r = run_program(kProgram, {(c.large ? large : small).path, base}, "y\n",
                                    {.address_space = std::nullopt, .file_size = c.file_size});
    if (c.read_only) chmod(out.path().c_str(), 0755);
    EXPECT_EQ(r.output, (c.large ? large_prompt : kSmallPrompt) + frame_name_lines(base, 1, c.frames_saved) +
                            "Unable to save " + refused + "\n");
    EXPECT_EQ(r.exit_status, 1);
    if (c.in_the_way == InTheWay::older_file) {
      EXPECT_EQ(read_file(refused), older);
    }
    if (c.in_the_way == InTheWay::directory) {
      EXPECT_TRUE(std::filesystem::is_directory(refused));
    }
    // The frames saved before, and what was in the way; no temporary file
    // and no part of a frame.
    std::vector<std::string> want;
    if (c.subdirectory.empty()) {
      for (int k = 1; k <= c.frames_saved; ++k) want.push_back(frame_name("f", k));
      if (c.in_the_way != InTheWay::nothing) want.push_back(refused_leaf);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(list_files(out.path()), want);
  }
}

TEST(OutputSafety, WhatStandsUnderTheNamesIsReplacedNotFollowed) {
  const MovieSource m = small_movie_source();
  const MovieInTempDir movie(write_movie(m));
  struct Case {
    const char* name;
    // Puts what stands under the names beside `base` before the run;
    // returns how many other files it made there.
    std::size_t (*put)(const TempDir& out, const std::string& base);
  };
  const Case cases[] = {
      {"older files, longer than the new ones",
       [](const TempDir&, const std::string& base) -> std::size_t {
         for (int k = 1; k <= 4; ++k) write_file(frame_name(base, k), Bytes(5000, 0xEE));
         write_file(base + "_ansq.txt", Bytes(5000, 'x'));
         return 0;
       }},
      {"symbolic links and a FIFO",
       [](const TempDir& out, const std::string& base) -> std::size_t {
         write_file(out.file("target"), Bytes(7, 0x42));
         std::filesystem::create_symlink("target", frame_name(base, 1));
         std::filesystem::create_symlink("/dev/full", frame_name(base, 2));
         EXPECT_EQ(mkfifo(frame_name(base, 3).c_str(), 0600), 0);  // opening it would wait for ever
         return 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const std::string base = out.file("f");
    const std::size_t others = c.put(out, base);
    const RunResult r = run_program(kProgram, {movie.path, base}, "y\n");
    EXPECT_EQ(r.exit_status, 0);
    for (int k = 1; k <= 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(frame_name(base, k))));
      EXPECT_EQ(read_file(frame_name(base, k)),
                expected_bmp(16, 2, expected_colours(m, m.frames[static_cast<std::size_t>(k - 1)])));
    }
    EXPECT_EQ(read_text_file(base + "_ansq.txt"), expected_listing(build_movie(m).sequence));
    // A link's target is left as it was.
    if (others != 0) {
      EXPECT_EQ(read_file(out.file("target")), Bytes(7, 0x42));
    }
    EXPECT_EQ(list_files(out.path()).size(), 5 + others);  // four frames, the listing
  }
}

TEST(OutputSafety, TheMovieIsNeverWrittenOver) {
  const Bytes bytes = write_movie(small_movie_source());
  struct Case {
    const char* name;
    std::string movie_name;  // the movie's own file, in the output directory
    std::string alias;       // another name for it there: a hard or symbolic link
    bool symbolic;
    int frames_saved;        // before the save that is refused
    std::string refused;
  };
  const Case cases[] = {
      {"as frame 1", "x.0001.bmp", "", false, 0, "x.0001.bmp"},
      {"as a later frame", "x.0003.bmp", "", false, 2, "x.0003.bmp"},
      {"as the listing", "x_ansq.txt", "", false, 4, "x_ansq.txt"},
      {"through a hard link", "movie.anim", "x.0002.bmp", false, 1, "x.0002.bmp"},
      {"through a symbolic link", "movie.anim", "x.0001.bmp", true, 0, "x.0001.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MovieInTempDir movie(bytes, c.movie_name);
    const TempDir& out = movie.dir;
    if (!c.alias.empty()) {
      if (c.symbolic) {
        std::filesystem::create_symlink(c.movie_name, out.file(c.alias));
      } else {
        std::filesystem::create_hard_link(movie.path, out.file(c.alias));
      }
    }
    const std::string base = out.file("x");
    const RunResult r = run_program(kProgram, {movie.path, base}, "y\n");
    EXPECT_EQ(r.output,
              kSmallPrompt + frame_name_lines(base, 1, c.frames_saved) + "Unable to save " + out.file(c.refused) + "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(movie.path), bytes);
    // The movie, its other name if any, the frames saved before.
    EXPECT_EQ(list_files(out.path()).size(), static_cast<std::size_t>(c.frames_saved) + (c.alias.empty() ? 1 : 2));
  }
}

namespace {

// The program on the PATH named `name`, or "" when there is none.
std::string program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string list = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string candidate = (end > start ? list.substr(start, end - start) : ".") + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// strace, where it is installed and may trace the program (not under an
// emulator, whose own calls it would count, nor with LeakSanitizer, which
// refuses to run under ptrace); "" with the reason in `why` otherwise.
std::string usable_strace(std::string& why) {
  if (program_command(kProgram).size() != 1) {
    why = "the program runs under an emulator";
    return "";
  }
  if (kAddressSanitizer) {
    why = "LeakSanitizer does not run under ptrace";
    return "";
  }
  const std::string strace = program_on_path("strace");
  if (strace.empty()) {
    why = "strace is not installed";
    return "";
  }
  if (run_program(strace, {"-f", "-o", "/dev/null", kProgram}, "").exit_status != 0) {
    why = "strace cannot trace a program here";
    return "";
  }
  return strace;
}

// The system calls of one run of the program with `args` (strace -f -c),
// by name, and their sum under "total"; empty when the run failed.
std::map<std::string, long> system_calls(const std::string& strace, const std::vector<std::string>& args) {
  const TempDir trace;
  const std::string table = trace.file("calls.txt");
  std::vector<std::string> words = {"-f", "-c", "-o", table, kProgram};
  words.insert(words.end(), args.begin(), args.end());
  if (run_program(strace, words, "y\n").exit_status != 0) return {};
  // Rows of "% time, seconds, usecs/call, calls, [errors,] syscall", the
  // last one the total.
  std::map<std::string, long> calls;
  std::istringstream text(read_text_file(table));
  for (std::string line; std::getline(text, line);) {
    std::istringstream fields_of_line(line);
    std::vector<std::string> fields;
    for (std::string field; fields_of_line >> field;) fields.push_back(field);
    if (fields.size() < 5 || fields[3].find_first_not_of("0123456789") != std::string::npos) continue;
    calls[fields.back()] = std::stol(fields[3]);
  }
  return calls;
}

}  // namespace

TEST(OutputSafety, AFrameCostsAtMostSevenSystemCalls) {
  // What a frame asks of the system, counted without timing anything: a
  // run of 402 frames less a run of 2, over the 400 frames between. The
  // write path's own pattern is six calls a frame (openat, fallocate,
  // writev, close, the rename, the name's line on the console) where the
  // system can rename without replacing, and one more (fstatat) where the
  // frames replace older ones or it cannot (posix.cpp). The signal
  // clean-up and the temporary names cost none a frame.
  std::string why;
  const std::string strace = usable_strace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  const MovieInTempDir few(write_movie(scene_movie(16, 2, 1, 2))), many(write_movie(scene_movie(16, 2, 1, 402)));
  TempDir out;
  for (const char* pass : {"into an empty directory", "over the frames of the run before"}) {
    SCOPED_TRACE(pass);
    const long calls_few = system_calls(strace, {few.path, out.file("few")})["total"];
    const long calls_many = system_calls(strace, {many.path, out.file("many")})["total"];
    ASSERT_GT(calls_few, 0);
    ASSERT_GT(calls_many, 0);
    ASSERT_EQ(list_files(out.path()).size(), 2u + 402u + 2u);  // the frames and the two listings
    const double per_frame = static_cast<double>(calls_many - calls_few) / 400.0;
    std::cout << pass << ": " << per_frame << " system calls a frame\n";
    EXPECT_LE(per_frame, 7.0);
  }
}

TEST(OutputSafety, ASignalAtAnyCallOfTheWritePathLeavesOnlyWholeFiles) {
  // The clean-up blocks no signal: the handler learns of the temporary
  // file through an atomic (posix.cpp). strace delivers SIGTERM as the
  // n-th call of each kind the write path makes is entered, for every n
  // of a run, so that the handler runs just after that call returns: just
  // after the temporary file is created and before its descriptor is
  // recorded, between the writes, after the close, around the rename.
  // Every run must leave whole frames only, or the older files, and no
  // temporary file; into an empty directory and over older files.
  std::string why;
  const std::string strace = usable_strace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  const MovieInTempDir movie(write_movie(small_movie_source()));
  TempDir whole;
  ASSERT_EQ(run_program(kProgram, {movie.path, whole.file("f")}, "y\n").exit_status, 0);
  const std::vector<std::string> names = list_files(whole.path());
  const Bytes older(5, 0xEE);
  // A directory for a run: empty, or with an older file under every name.
  const auto prepare = [&](const TempDir& out, bool over_older) {
    if (over_older) {
      for (const std::string& name : names) write_file(out.file(name), older);
    }
  };
  int stopped = 0;
  for (const bool over_older : {false, true}) {
    SCOPED_TRACE(over_older ? "over older files" : "into an empty directory");
    // The calls of each kind such a run makes.
    std::map<std::string, long> calls;
    {
      const TempDir out;
      prepare(out, over_older);
      calls = system_calls(strace, {movie.path, out.file("f")});
    }
    ASSERT_FALSE(calls.empty());
    for (const auto& [call, count] : calls) {
      // Those of the write path, as this system's strace names them.
      static const std::vector<std::string> kWritePath = {"openat",   "fallocate",  "writev",     "close",
                                                          "renameat", "renameat2",  "newfstatat", "fstatat64",
                                                          "unlinkat", "write"};
      if (std::find(kWritePath.begin(), kWritePath.end(), call) == kWritePath.end()) continue;
      for (long n = 1; n <= count; ++n) {
        SCOPED_TRACE(call + " " + std::to_string(n));
        const TempDir out;
        prepare(out, over_older);
        const RunResult r =
            run_program(strace, {"-f", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                 "inject=" + call + ":signal=SIGTERM:when=" + std::to_string(n), kProgram, movie.path,
                                 out.file("f")},
                        "y\n");
        // strace ends as the program did: stopped by the signal, or done.
        EXPECT_TRUE(r.signal == SIGTERM || r.exit_status == 0) << r.errors;
        if (r.signal == SIGTERM) ++stopped;
        for (const std::string& name : list_files(out.path())) {
          SCOPED_TRACE(name);
          ASSERT_NE(std::find(names.begin(), names.end(), name), names.end());  // no temporary file
          const Bytes bytes = read_file(out.file(name));
          if (!over_older || bytes != older) {
            EXPECT_EQ(bytes, read_file(whole.file(name)));
          }
        }
      }
    }
  }
  EXPECT_GT(stopped, 0);
}
