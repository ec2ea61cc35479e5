// A movie's frames in time, by the rules of docs/timing.md: a frame of
// duration d is shown for max(d, 1) ticks; frame k starts at T(k), the
// ticks of the frames before it; a time in a finer unit is rounded half up
// from the exact start; GIF starts are whole hundredths, 2 to 65535 after
// the frame before; an animated PNG frame holds at most 65535 ticks.
//
// Every figure is exact in 64-bit integers. What is held per frame is
// bounded by the file: the starts of the frames whose ANSQ entries the
// file holds, while the frames an ANSQ only announces (duration 0, shown
// one tick each) are counted, not stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "movie/movie.h"

// The ticks a frame of duration `d` is shown.
inline std::int64_t shown_ticks(std::int64_t d) { return d < 1 ? 1 : d; }

// round(ticks * unit / rate), half up; ticks >= 0, rate >= 1.
std::int64_t ticks_in(std::int64_t ticks, std::int64_t rate, std::int64_t unit);

// The largest duration and the longest movie the film makers time.
inline constexpr std::int64_t kLongestFrameTicks = 1000000;
inline constexpr std::int64_t kLongestMovieTicks = 2147483647;

// Why a frame or a movie past them cannot be timed, as every face says it:
// "a duration of more than 1000000 ticks cannot be timed exactly", "the
// durations add up to more than 2147483647 ticks, which cannot be timed
// exactly".
std::string too_long_frame_text();
std::string too_long_movie_text();

struct MovieTiming {
  std::int64_t frames = 0;
  // T(1) .. T(held + 1) for the `held` first frames, whose durations the
  // file holds; the frames after them are shown one tick each.
  std::vector<std::int64_t> starts{0};
};

// The movie's timing. Sizes a container by the file's entries: the caller
// catches a failed allocation (platform/allocation.h).
MovieTiming movie_timing(const Movie& movie);

// T(k) for k from 1 to frames + 1 (the end); clamped into that range.
std::int64_t frame_start(const MovieTiming& timing, std::int64_t frame);
// The ticks frame k is shown.
std::int64_t frame_ticks(const MovieTiming& timing, std::int64_t frame);
inline std::int64_t total_ticks(const MovieTiming& timing) { return frame_start(timing, timing.frames + 1); }
// The frame shown at tick t (t from 0; past the end, the last frame).
std::int64_t frame_at_tick(const MovieTiming& timing, std::int64_t tick);
// Whether the film makers can time the movie (its ticks add up to at most
// kLongestMovieTicks).
inline bool timing_fits(const MovieTiming& timing) { return total_ticks(timing) <= kLongestMovieTicks; }

// The same figures walked entry by entry, with nothing held per frame: a
// face that needs only the count and the length, or each frame once in
// play order, asks for these and holds no table however long the movie.
struct TimingTotals {
  std::int64_t frames = 0;
  std::int64_t total_ticks = 0;
};
TimingTotals timing_totals(const Movie& movie);
inline bool timing_fits(const TimingTotals& totals) { return totals.total_ticks <= kLongestMovieTicks; }

// One frame after another: start with a default FrameClock, and each call
// moves it to the next frame, giving that frame's number, its T(k) and its
// ticks; false after the last frame.
struct FrameClock {
  std::int64_t frame = 0;
  std::int64_t start = 0;
  std::int64_t ticks = 0;
};
bool next_frame_time(const Movie& movie, FrameClock& clock);

// GIF starts, frame after frame: give each frame's end tick T(k + 1) in
// turn, from frame 1, and receive its delay in hundredths of a second.
struct GifClock {
  std::int64_t start = 0;  // C(k), in hundredths
};
inline constexpr std::int64_t kGifShortestDelay = 2;
inline constexpr std::int64_t kGifLongestDelay = 65535;
std::int64_t next_gif_delay(GifClock& clock, std::int64_t end_tick, std::int64_t rate);

// An animated PNG frame of `ticks` as pieces of the same picture: `whole`
// pieces of 65535 ticks, then one of `rest` ticks when rest is not 0.
struct ApngPieces {
  std::int64_t whole = 0;
  std::int64_t rest = 0;
};
inline constexpr std::int64_t kApngLongestPiece = 65535;
ApngPieces apng_pieces(std::int64_t ticks);
