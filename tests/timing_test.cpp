// A movie's frames in time (facts/timing.h) against the cases of
// tests/timing-cases.tsv, the table the film makers are held to
// (docs/timing.md), and the frames an ANSQ only announces.
#include <gtest/gtest.h>

#include <limits>

#include "facts/timing.h"
#include "support/case_tables.h"
#include "support/movie_record.h"

using namespace fixture;

namespace {

const std::string kCases = std::string(ANIMJ_SOURCE_DIR) + "/tests/timing-cases.tsv";

// The starts T(1) .. T(n + 1) of the case's shown column.
MovieTiming timing_of_shown(const TimingCase& c) {
  MovieTiming timing;
  timing.frames = static_cast<std::int64_t>(c.shown.size());
  for (const long long ticks : c.shown) timing.starts.push_back(timing.starts.back() + ticks);
  return timing;
}

// A movie whose sequence entries hold `durations`, each naming delta 0;
// the ANSQ announces `announced` entries (at least as many).
Movie movie_with_sequence(const std::vector<long long>& durations, std::int32_t announced) {
  Movie movie = movie_record(16, 1, 1);
  for (const long long d : durations) movie.sequence.push_back({0, static_cast<std::int16_t>(d)});
  movie.sequence_count = announced;
  return movie;
}

bool fits_a_sequence_entry(const std::vector<long long>& durations) {
  for (const long long d : durations) {
    if (d < std::numeric_limits<std::int16_t>::min() || d > std::numeric_limits<std::int16_t>::max()) return false;
  }
  return true;
}

}  // namespace

TEST(Timing, ShownTicksStartsAndGifDelaysOfEveryCase) {
  for (const TimingCase& c : read_timing_cases(kCases)) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.durations.size();
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(shown_ticks(c.durations[i]), c.shown[i]) << "frame " << i + 1;
    const MovieTiming timing = timing_of_shown(c);
    GifClock clock;
    for (std::size_t i = 0; i <= n; ++i) {
      const auto k = static_cast<std::int64_t>(i + 1);
      EXPECT_EQ(ticks_in(frame_start(timing, k), c.rate, 1000000), c.starts_us[i]) << "start of frame " << k;
      if (i == n) break;
      EXPECT_EQ(frame_ticks(timing, k), c.shown[i]) << "frame " << k;
      EXPECT_EQ(next_gif_delay(clock, frame_start(timing, k + 1), c.rate), c.gif_delays[i]) << "frame " << k;
      const ApngPieces pieces = apng_pieces(c.shown[i]);
      EXPECT_EQ(pieces.whole * kApngLongestPiece + pieces.rest, c.shown[i]) << "frame " << k;
      EXPECT_LT(pieces.rest, kApngLongestPiece);
      EXPECT_GE(pieces.rest, 0);
    }
  }
}

TEST(Timing, AMoviesFramesAfterItsFirstTwoOfEveryCase) {
  // Frames 1 and 2 are 2 ticks each; the case's durations follow as
  // sequence entries, where each fits one (a signed word).
  int movies = 0;
  for (const TimingCase& c : read_timing_cases(kCases)) {
    if (!fits_a_sequence_entry(c.durations)) continue;
    SCOPED_TRACE(c.name);
    ++movies;
    const std::int64_t n = static_cast<std::int64_t>(c.durations.size());
    const Movie movie = movie_with_sequence(c.durations, static_cast<std::int32_t>(n));
    const MovieTiming timing = movie_timing(movie);
    ASSERT_EQ(timing.frames, n + 2);
    EXPECT_EQ(frame_start(timing, 1), 0);
    EXPECT_EQ(frame_start(timing, 2), 2);
    EXPECT_EQ(frame_start(timing, 3), 4);
    for (std::int64_t k = 1; k <= n + 1; ++k) {
      const std::int64_t after_two = frame_start(timing, k + 2) - 4;
      EXPECT_EQ(ticks_in(after_two, c.rate, 1000000), c.starts_us[static_cast<std::size_t>(k - 1)]) << "frame " << k;
      if (k <= n) {
        EXPECT_EQ(frame_ticks(timing, k + 2), c.shown[static_cast<std::size_t>(k - 1)]) << "frame " << k;
      }
    }
    EXPECT_EQ(total_ticks(timing), frame_start(timing, n + 3));
    EXPECT_TRUE(timing_fits(timing));
  }
  EXPECT_GE(movies, 6);
}

TEST(Timing, FramesTheSequenceOnlyAnnouncesAreOneTickEachAndNotStored) {
  // Two entries held, of 5 and 0 ticks; the ANSQ announces a thousand.
  const Movie movie = movie_with_sequence({5, 0}, 1000);
  const MovieTiming timing = movie_timing(movie);
  EXPECT_EQ(timing.frames, 1002);
  EXPECT_LE(timing.starts.size(), 5u);  // T(1) .. T(4) at the most
  const std::int64_t want[] = {0, 2, 4, 9, 10, 11, 12};
  for (std::int64_t k = 1; k <= 7; ++k) EXPECT_EQ(frame_start(timing, k), want[k - 1]) << "frame " << k;
  EXPECT_EQ(frame_start(timing, 1002), 10 + 997);
  EXPECT_EQ(total_ticks(timing), 10 + 998);
  EXPECT_EQ(frame_ticks(timing, 3), 5);
  EXPECT_EQ(frame_ticks(timing, 4), 1);
  EXPECT_EQ(frame_ticks(timing, 5), 1);
  EXPECT_EQ(frame_ticks(timing, 1002), 1);
  // Clamped into frames 1 to the end.
  EXPECT_EQ(frame_start(timing, 0), 0);
  EXPECT_EQ(frame_start(timing, 5000), total_ticks(timing));
  // The frame shown at a tick, on both sides of the held entries.
  const std::pair<std::int64_t, std::int64_t> at[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {4, 3}, {8, 3}, {9, 4},
                                                      {10, 5}, {11, 6}, {1006, 1001}, {1007, 1002}, {1008, 1002}, {50000, 1002}};
  for (const auto& [tick, frame] : at) EXPECT_EQ(frame_at_tick(timing, tick), frame) << "tick " << tick;
}

TEST(Timing, TheLongestMovieTheFilmMakersTime) {
  // No entry held: 4 ticks for frames 1 and 2, then one a frame.
  const std::int64_t longest = kLongestMovieTicks;
  const Movie fits = movie_with_sequence({}, static_cast<std::int32_t>(longest - 4));
  const MovieTiming fitting = movie_timing(fits);
  EXPECT_EQ(total_ticks(fitting), longest);
  EXPECT_TRUE(timing_fits(fitting));
  EXPECT_LE(fitting.starts.size(), 3u);
  const Movie too_long = movie_with_sequence({}, static_cast<std::int32_t>(longest - 3));
  EXPECT_EQ(total_ticks(movie_timing(too_long)), longest + 1);
  EXPECT_FALSE(timing_fits(movie_timing(too_long)));
}
