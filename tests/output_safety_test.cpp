// The program's output under interruption, faults and mistakes: every file
// it leaves is whole, an older file is replaced only by a whole new one,
// the movie is never written over, and lost console text shows in the exit
// status.
// Signals, resource limits, FIFOs, symbolic links and permission bits are
// POSIX matters: those tests are skipped on Windows, whose write path
// windows_output_test.cpp covers.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "support/frames.h"
#include "support/process.h"
#include "support/reference.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

const std::string kProgram = ANIMJ_PROGRAM;

// The files of `dir` are whole frames or the listing, each as `whole` has
// it, and no temporary file.
[[maybe_unused]] void expect_only_whole_files(const std::filesystem::path& dir, const TempDir& whole) {
  const std::vector<std::string> all = list_files(whole.path());
  for (const std::string& name : list_files(dir)) {
    SCOPED_TRACE(name);
    ASSERT_NE(std::find(all.begin(), all.end(), name), all.end());
    EXPECT_EQ(read_file((dir / name).string()), read_file(whole.file(name)));
  }
}

}  // namespace

TEST(OutputSafety, ASignalLeavesOnlyWholeFrames) {
#if defined(_WIN32)
  GTEST_SKIP() << "signals are POSIX only (Ctrl-C on Windows: windows_output_test.cpp)";
#else
  TempDir dir;
  const std::string movie = dir.file("movie.anim");
  write_file(movie, write_movie(large_band_source()));
  TempDir whole;
  ASSERT_EQ(run_program(kProgram, {movie, whole.file("f")}, "y\n").exit_status, 0);
  ASSERT_EQ(list_files(whole.path()).size(), 6u);

  // Every signal that would end the program, the interrupts and the
  // timers and limits a shell may set.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                            SIGXCPU}) {
    SCOPED_TRACE(signal_number);
    TempDir out;
    const std::string base = out.file("f");
    // Sent while a temporary file is there, if the run is seen to make one.
    const RunResult r = run_and_act(kProgram, {movie, base}, "y\n", frame_name(base, 1) + "\n", [&](int child) {
      for (int wait = 0; wait < 20000 && !has_temporary_file(out.path().string()); ++wait) usleep(50);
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
  const RunResult r = run_and_signal(kProgram, {movie, base}, "y\n", frame_name(base, 1) + "\n", SIGUSR1, {SIGUSR1});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(list_files(out.path()).size(), 6u);
  expect_only_whole_files(out.path(), whole);
#endif
}

TEST(OutputSafety, ADirectoryRenamedDuringTheRunGetsWholeFramesOnly) {
#if defined(_WIN32)
  GTEST_SKIP() << "acting on the child mid-run (run_and_act) is POSIX only";
#else
  TempDir dir;
  const std::string movie = dir.file("movie.anim");
  write_file(movie, write_movie(large_band_source()));
  TempDir whole;
  ASSERT_EQ(run_program(kProgram, {movie, whole.file("f")}, "y\n").exit_status, 0);

  TempDir parent;
  const std::filesystem::path out = parent.path() / "out", moved = parent.path() / "moved";
  std::filesystem::create_directory(out);
  const std::string base = (out / "f").string();
  const RunResult r = run_and_act(kProgram, {movie, base}, "y\n", frame_name(base, 1) + "\n",
                                  [&](int) { std::filesystem::rename(out, moved); });
  // The run goes on in the directory it opened, wherever it now is.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(list_files(moved), list_files(whole.path()));
  expect_only_whole_files(moved, whole);
#endif
}

TEST(OutputSafety, EveryFrameNameTheSystemTakesWorks) {
#if defined(_WIN32)
  GTEST_SKIP() << "paths of 4095 bytes are a POSIX limit";
#endif
  // Frame names (and the listing's) of 4095 bytes, the longest path the
  // system takes; the temporary names beside them are longer.
  const MovieSource m = small_movie_source();
  TempDir dir;
  const std::string movie = dir.file("movie.anim");
  write_file(movie, write_movie(m));
  // A short last component, so that the temporary name is not shortened.
  const std::size_t leaf = 100, want_directory = 4095 - 9 - 1 - leaf;  // ".0001.bmp", "_ansq.txt": 9 bytes
  std::filesystem::path deep = dir.path();
  while (deep.string().size() < want_directory) {
    deep /= std::string(std::min<std::size_t>(200, want_directory - deep.string().size() - 1), 'd');
    std::filesystem::create_directory(deep);
  }
  const std::string base = (deep / std::string(leaf, 'b')).string();
  ASSERT_EQ(frame_name(base, 1).size(), 4095u);
  const RunResult r = run_program(kProgram, {movie, base}, "y\n");
  EXPECT_EQ(r.output, summary_text(size_line(16, 2, 1, 0), 3, 4) + frame_name_lines(base, 1, 4));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(list_files(deep).size(), 5u);
  EXPECT_EQ(read_file(frame_name(base, 4)), expected_bmp(16, 2, expected_colours(m, m.frames[3])));
}

TEST(OutputSafety, AFrameThatCannotBeSavedLeavesTheOlderFileAsItWas) {
#if defined(_WIN32)
  GTEST_SKIP() << "a file size limit (Limits::file_size) is POSIX only";
#endif
  // Frames of 96054 bytes, a file size limit of 50000: frame 1 fails.
  MovieSource m;
  m.width = 320;
  m.height = 100;
  m.planes = 4;
  m.palette = rainbow_palette(16);
  m.frames = scene_frames(320, 100, 16, 3);
  TempDir dir;
  const std::string movie = dir.file("movie.anim");
  write_file(movie, write_movie(m));
  TempDir out;
  const std::string base = out.file("f");
  write_file(frame_name(base, 1), Bytes(3000, 0xEE));
  const RunResult r = run_program(kProgram, {movie, base}, "y\n", {.address_space = std::nullopt, .file_size = 50000, .console = Console::captured});
  EXPECT_EQ(r.output, summary_text(size_line(320, 100, 4, 0), 2, 3) + "Unable to save " + frame_name(base, 1) + "\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(list_files(out.path()), std::vector<std::string>{"f.0001.bmp"});
  EXPECT_EQ(read_file(frame_name(base, 1)), Bytes(3000, 0xEE));
}

TEST(OutputSafety, LinksAndFifosUnderFrameNamesAreReplaced) {
#if defined(_WIN32)
  GTEST_SKIP() << "FIFOs and /dev/full are POSIX only";
#else
  const MovieSource m = small_movie_source();
  TempDir dir;
  const std::string movie = dir.file("movie.anim");
  write_file(movie, write_movie(m));
  TempDir out;
  const std::string base = out.file("f");
  write_file(out.file("target"), Bytes(7, 0x42));
  std::filesystem::create_symlink("target", frame_name(base, 1));
  std::filesystem::create_symlink("/dev/full", frame_name(base, 2));
  ASSERT_EQ(mkfifo(frame_name(base, 3).c_str(), 0600), 0);  // opening it would wait for ever
  const RunResult r = run_program(kProgram, {movie, base}, "y\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(out.file("target")), Bytes(7, 0x42));
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(frame_name(base, k))));
    EXPECT_EQ(read_file(frame_name(base, k)),
              expected_bmp(16, 2, expected_colours(m, m.frames[static_cast<std::size_t>(k - 1)])));
  }
  EXPECT_EQ(list_files(out.path()).size(), 6u);  // four frames, the listing, the link's target
#endif
}

TEST(OutputSafety, TheMovieIsNeverWrittenOver) {
  const MovieSource m = small_movie_source();
  const Bytes bytes = write_movie(m);
  const std::string prompt = summary_text(size_line(16, 2, 1, 0), 3, 4);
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
#if !defined(_WIN32)  // symbolic links need a privilege on Windows
      {"through a symbolic link", "movie.anim", "x.0001.bmp", true, 0, "x.0001.bmp"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const std::string movie = out.file(c.movie_name);
    write_file(movie, bytes);
    if (!c.alias.empty()) {
      if (c.symbolic) {
        std::filesystem::create_symlink(c.movie_name, out.file(c.alias));
      } else {
        std::filesystem::create_hard_link(movie, out.file(c.alias));
      }
    }
    const std::string base = out.file("x");
    const RunResult r = run_program(kProgram, {movie, base}, "y\n");
    EXPECT_EQ(r.output, prompt + frame_name_lines(base, 1, c.frames_saved) + "Unable to save " + out.file(c.refused) + "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(movie), bytes);
    // The movie, its other name if any, the frames saved before.
    EXPECT_EQ(list_files(out.path()).size(), static_cast<std::size_t>(c.frames_saved) + (c.alias.empty() ? 1 : 2));
  }
}

TEST(OutputSafety, LostConsoleTextFailsTheRun) {
  const MovieSource m = small_movie_source();
  TempDir dir;
  const std::string movie = dir.file("movie.anim");
  write_file(movie, write_movie(m));
#if defined(_WIN32)
  const Console consoles[] = {Console::closed};  // no /dev/full
#else
  const Console consoles[] = {Console::closed, Console::full};
#endif
  for (Console console : consoles) {
    SCOPED_TRACE(static_cast<int>(console));
    TempDir out;
    const std::string base = out.file("f");
    const RunResult r = run_program(kProgram, {movie, base}, "y\n", {.address_space = std::nullopt, .file_size = std::nullopt, .console = console});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(list_files(out.path()).size(), 5u);  // the files are written as usual
    EXPECT_EQ(read_file(frame_name(base, 4)), expected_bmp(16, 2, expected_colours(m, m.frames[3])));
    // The usage text alone, lost as well.
    EXPECT_EQ(run_program(kProgram, {}, "", {.address_space = std::nullopt, .file_size = std::nullopt, .console = console}).exit_status, 1);
  }
}

TEST(OutputSafety, ADirectoryThatCannotBeWrittenStopsAtFrame1) {
#if defined(_WIN32)
  GTEST_SKIP() << "chmod-based permissions are POSIX only";
#else
  if (geteuid() == 0) GTEST_SKIP() << "directory permissions do not bind root";
  const MovieSource m = small_movie_source();
  TempDir dir;
  const std::string movie = dir.file("movie.anim");
  write_file(movie, write_movie(m));
  TempDir out;
  ASSERT_EQ(chmod(out.path().c_str(), 0555), 0);
  const std::string base = out.file("f");
  const RunResult r = run_program(kProgram, {movie, base}, "y\n");
  chmod(out.path().c_str(), 0755);
  EXPECT_EQ(r.output, summary_text(size_line(16, 2, 1, 0), 3, 4) + "Unable to save " + frame_name(base, 1) + "\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(list_files(out.path()).empty());
#endif
}
