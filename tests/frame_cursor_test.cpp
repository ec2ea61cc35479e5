// The frame cursor's play-only step: a run that plays frames without
// rendering them goes on with the frames a run that rendered every one
// makes, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frames/frame_cursor.h"
#include "support/anim_writer.h"
#include "support/files.h"
#include "support/frames.h"
#include "support/load.h"

using namespace fixture;

namespace {

const std::filesystem::path kSource = ANIMJ_SOURCE_DIR;

// Every frame's BMP file, each rendered.
std::vector<Bytes> rendered_frames(Movie& movie) {
  std::vector<Bytes> frames;
  FrameCursor run;
  if (!start_frame_cursor(movie, run)) return frames;
  while (next_frame(run)) frames.emplace_back(run.shown->file.begin(), run.shown->file.end());
  return frames;
}

std::vector<std::pair<std::string, Bytes>> cursor_movies() {
  std::vector<std::pair<std::string, Bytes>> movies = sample_movies(kSource);
  movies.emplace_back("scene", write_movie(scene_movie(37, 9, 3, 12)));
  MovieSource ham = scene_movie(40, 6, 6, 10);
  ham.camg = 0x800;
  movies.emplace_back("HAM scene", write_movie(ham));
  return movies;
}

}  // namespace

TEST(FrameCursor, FramesPlayedOnlyLeaveTheRunWhereRenderingThemWould) {
  // Which frames are played only: all before a start, or a pattern
  // repeated over the run (true: played only).
  struct Case {
    const char* name;
    std::vector<bool> played_only;
  };
  const std::vector<Case> patterns = {
      {"every other", {true, false}},
      {"two of three", {true, true, false}},
      {"one of four", {false, false, false, true}},
  };
  for (const auto& [name, bytes] : cursor_movies()) {
    SCOPED_TRACE(name);
    LoadResult code = LOAD_OK;
    MoviePtr movie = load_bytes(bytes, &code);
    if (!movie) continue;  // a seed that does not load
    const std::vector<Bytes> want = rendered_frames(*movie);
    const auto frames = static_cast<std::int64_t>(want.size());
    ASSERT_EQ(frames, frame_count(*movie));
    // Every start: the frames before it played only, then each rendered.
    for (std::int64_t start = 1; start <= frames; ++start) {
      SCOPED_TRACE(testing::Message() << "from frame " << start);
      ASSERT_EQ(decode_first_frame(*movie), 1);
      FrameCursor run;
      ASSERT_EQ(start_frame_cursor(*movie, run), 1);
      for (std::int64_t k = 1; k < start; ++k) {
        ASSERT_EQ(play_next_frame(run), 1);
        EXPECT_EQ(run.frame, k);
        EXPECT_EQ(run.shown, nullptr);
      }
      for (std::int64_t k = start; k <= frames; ++k) {
        ASSERT_EQ(next_frame(run), 1);
        ASSERT_EQ(Bytes(run.shown->file.begin(), run.shown->file.end()), want[static_cast<std::size_t>(k - 1)])
            << "frame " << k;
      }
      EXPECT_EQ(play_next_frame(run), 0);
      EXPECT_EQ(next_frame(run), 0);
    }
    // Played-only frames between rendered ones, where the images that
    // follow the buffers hold the marks of several deltas.
    for (const Case& pattern : patterns) {
      SCOPED_TRACE(pattern.name);
      FrameCursor run;
      ASSERT_EQ(start_frame_cursor(*movie, run), 1);
      ASSERT_EQ(rewind_frames(run), 1);
      for (std::int64_t k = 1; k <= frames; ++k) {
        if (pattern.played_only[static_cast<std::size_t>(k - 1) % pattern.played_only.size()]) {
          ASSERT_EQ(play_next_frame(run), 1);
          continue;
        }
        ASSERT_EQ(next_frame(run), 1);
        ASSERT_EQ(Bytes(run.shown->file.begin(), run.shown->file.end()), want[static_cast<std::size_t>(k - 1)])
            << "frame " << k;
      }
    }
  }
}
