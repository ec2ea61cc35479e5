// The write path under injected failures of its file operations: a frame
// or listing that cannot be saved leaves the older file under its name as
// it was and no temporary file; short writes are carried on to the end.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "driver/driver.h"
#include "output/bmp_writer.h"
#include "output/frame_render.h"
#include "output/sequence_listing.h"
#include "support/faults.h"
#include "support/frames.h"
#include "support/load.h"
#include "support/process.h"
#include "support/reference.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

const std::string kProgram = ANIMJ_PROGRAM;

// The standard output of `run`, which must not use it for more than a few
// kilobytes.
template <typename Run>
std::string console_of(Run run) {
  std::fflush(stdout);
  std::FILE* capture = std::tmpfile();
  const int saved = dup(1);
  dup2(fileno(capture), 1);
  run();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::rewind(capture);
  std::string text;
  for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

}  // namespace

TEST(InjectedFaults, AFrameThatCannotBeSavedKeepsTheOlderFile) {
  const MovieSource m = scene_movie(40, 3, 3, 2);
  LoadResult code = LOAD_OK;
  MoviePtr movie = load_bytes(write_movie(m), &code);
  ASSERT_EQ(code, LOAD_OK);
  FrameRender render;
  ASSERT_EQ(create_frame_render(*movie, render), 1);
  const Dib& dib = render_front(render, *movie);
  const Bytes want = expected_bmp(40, 3, expected_colours(m, m.frames[0]));
  struct Case {
    const char* name;
    Fault fault;
  };
  const Case cases[] = {
      {"the temporary file cannot be created", {FileOp::open, 1, ENOSPC, 0, 0}},
      {"a short write of the headers, then a failure", {FileOp::write, 1, ENOSPC, 20, 0}},
      {"a short write into the pixels, then a failure", {FileOp::write, 1, EFBIG, 100, 0}},
      {"the write fails", {FileOp::write, 1, EIO, 0, 0}},
      {"the close fails", {FileOp::close, 1, EIO, 0, 0}},
      {"the rename fails", {FileOp::rename, 1, EXDEV, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string name = dir.file("f.0001.bmp");
    write_file(name, Bytes(77, 0x5A));
    arm_fault(c.fault);
    const int saved = write_bmp_frame(name, *movie, dib);
    disarm_faults();
    EXPECT_TRUE(fault_fired());
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(read_file(name), Bytes(77, 0x5A));
    EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"f.0001.bmp"});
    // With the fault gone, the same call saves the frame.
    ASSERT_EQ(write_bmp_frame(name, *movie, dib), 1);
    EXPECT_EQ(read_file(name), want);
  }
}

TEST(InjectedFaults, ShortWritesAreCarriedOnToTheEnd) {
  const MovieSource m = scene_movie(40, 3, 3, 2);
  LoadResult code = LOAD_OK;
  MoviePtr movie = load_bytes(write_movie(m), &code);
  ASSERT_EQ(code, LOAD_OK);
  movie->sequence.assign(3000, SequenceEntry{0, 4});
  movie->sequence_count = 3000;
  FrameRender render;
  ASSERT_EQ(create_frame_render(*movie, render), 1);
  const Dib& dib = render_front(render, *movie);
  TempDir dir;
  arm_fault({FileOp::write, 1, 0, 0, 7});  // at most 7 bytes a call
  EXPECT_EQ(write_bmp_frame(dir.file("f.bmp"), *movie, dib), 1);
  EXPECT_EQ(write_sequence_listing(*movie, dir.file("f")), 1);
  disarm_faults();
  EXPECT_EQ(read_file(dir.file("f.bmp")), expected_bmp(40, 3, expected_colours(m, m.frames[0])));
  EXPECT_EQ(read_text_file(dir.file("f_ansq.txt")), expected_listing(std::vector<std::pair<int, int>>(3000, {0, 4})));
}

TEST(InjectedFaults, AListingThatFailsPartwayKeepsTheOlderListing) {
  // 10000 entries: some 170 KB of lines, written in several pieces; the
  // second piece fails.
  Movie movie;
  movie.sequence.assign(10000, SequenceEntry{1, 2});
  movie.sequence_count = 10000;
  TempDir dir;
  write_file(dir.file("m_ansq.txt"), Bytes{'o', 'l', 'd'});
  arm_fault({FileOp::write, 2, ENOSPC, 0, 0});
  EXPECT_EQ(write_sequence_listing(movie, dir.file("m")), 0);
  disarm_faults();
  EXPECT_TRUE(fault_fired());
  EXPECT_EQ(read_file(dir.file("m_ansq.txt")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(list_files(dir.path()), std::vector<std::string>{"m_ansq.txt"});
}

TEST(InjectedFaults, AFrameOfTheSequenceThatCannotBeSavedStopsTheRun) {
  // Frames 1 to 3 are saved; the rename of frame 4 (made by sequence entry
  // 1) fails: its older file, those after it and the listing stay.
  const MovieSource m = scene_movie(40, 3, 3, 6);
  const MovieParts parts = build_movie(m);
  LoadResult code = LOAD_OK;
  MoviePtr movie = load_bytes(serialize(parts), &code);
  ASSERT_EQ(code, LOAD_OK);
  TempDir dir;
  const std::string base = dir.file("f");
  for (int k = 4; k <= 6; ++k) write_file(frame_name(base, k), Bytes(10, static_cast<std::uint8_t>(k)));
  write_file(base + "_ansq.txt", Bytes(3, 'x'));
  int result = -1;
  const std::string console = console_of([&] {
    arm_fault({FileOp::rename, 4, EIO, 0, 0});
    result = write_frames(std::move(movie), base);
    disarm_faults();
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(console, frame_name(base, 1) + "\n" + frame_name(base, 2) + "\n" + frame_name(base, 3) + "\n" +
                         "Unable to save " + frame_name(base, 4) + "\n");
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(read_file(frame_name(base, k)),
              expected_bmp(40, 3, expected_colours(m, m.frames[static_cast<std::size_t>(k - 1)])));
  }
  for (int k = 4; k <= 6; ++k) EXPECT_EQ(read_file(frame_name(base, k)), Bytes(10, static_cast<std::uint8_t>(k)));
  EXPECT_EQ(read_file(base + "_ansq.txt"), Bytes(3, 'x'));
  EXPECT_EQ(list_files(dir.path()).size(), 7u);
}

TEST(InjectedFaults, AMovieTooLargeForMemory) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit stops the sanitizer itself from starting";
  if (!address_space_limit_holds(256ull << 20)) GTEST_SKIP() << "an address-space limit is not enforced here (as under qemu's user-mode emulation)";
  // A sparse file of 1 GiB (no disk space used) that begins like a movie:
  // its bytes cannot be held within a 256 MiB address space.
  const MovieInTempDir movie(Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'N', 'I', 'M'});
  std::filesystem::resize_file(movie.path, 1ull << 30);
  const RunResult r = run_program(kProgram, {movie.path, movie.dir.file("f")}, "y\n",
                                  {.address_space = 256ull << 20, .file_size = std::nullopt, .console = Console::captured});
  EXPECT_EQ(r.output, load_failure_text(movie.path, "Memory allocation failed.\n"));
  EXPECT_EQ(r.exit_status, 1);
}
