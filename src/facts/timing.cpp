// A movie's frames in time (timing.h).
#include "facts/timing.h"

#include <algorithm>

std::int64_t ticks_in(std::int64_t ticks, std::int64_t rate, std::int64_t unit) {
  // Whole seconds' worth and the rest apart, so that nothing overflows for
  // any movie a file can hold (some 2^45 ticks at the most): the rest is
  // below the rate, and the whole part is the answer's own size.
  const std::int64_t whole = ticks / rate;
  const std::int64_t rest = ticks % rate;
  return whole * unit + (2 * rest * unit + rate) / (2 * rate);
}

MovieTiming movie_timing(const Movie& movie) {
  MovieTiming timing;
  timing.frames = frame_count(movie);
  // Frames 1 and 2, then one for each entry the file holds.
  const std::int64_t held = std::min<std::int64_t>(timing.frames, 2 + held_sequence_entries(movie));
  timing.starts.reserve(static_cast<std::size_t>(held) + 1);
  for (std::int64_t k = 1; k <= held; ++k) {
    timing.starts.push_back(timing.starts.back() + shown_ticks(frame_source(movie, k).duration));
  }
  return timing;
}

TimingTotals timing_totals(const Movie& movie) {
  TimingTotals totals;
  totals.frames = frame_count(movie);
  // The frames the file times, then the frames an ANSQ only announces, one
  // tick each, as movie_timing counts them.
  const std::int64_t held = std::min<std::int64_t>(totals.frames, 2 + held_sequence_entries(movie));
  for (std::int64_t k = 1; k <= held; ++k) totals.total_ticks += shown_ticks(frame_source(movie, k).duration);
  totals.total_ticks += totals.frames - held;
  return totals;
}

bool next_frame_time(const Movie& movie, FrameClock& clock) {
  if (clock.frame >= frame_count(movie)) return false;
  clock.start += clock.ticks;
  ++clock.frame;
  clock.ticks = shown_ticks(frame_source(movie, clock.frame).duration);
  return true;
}

namespace {

std::int64_t held_frames(const MovieTiming& timing) { return static_cast<std::int64_t>(timing.starts.size()) - 1; }

}  // namespace

std::int64_t frame_start(const MovieTiming& timing, std::int64_t frame) {
  const std::int64_t k = std::clamp<std::int64_t>(frame, 1, timing.frames + 1);
  const std::int64_t held = held_frames(timing);
  if (k <= held + 1) return timing.starts[static_cast<std::size_t>(k - 1)];
  return timing.starts.back() + (k - 1 - held);
}

std::int64_t frame_ticks(const MovieTiming& timing, std::int64_t frame) {
  return frame_start(timing, frame + 1) - frame_start(timing, frame);
}

std::int64_t frame_at_tick(const MovieTiming& timing, std::int64_t tick) {
  if (timing.frames < 1) return 0;
  const std::int64_t t = std::max<std::int64_t>(tick, 0);
  std::int64_t frame = 0;
  if (t < timing.starts.back()) {
    // The last start at or before t.
    const auto after = std::upper_bound(timing.starts.begin(), timing.starts.end(), t);
    frame = after - timing.starts.begin();
  } else {
    frame = held_frames(timing) + 1 + (t - timing.starts.back());
  }
  return std::min(frame, timing.frames);
}

std::int64_t next_gif_delay(GifClock& clock, std::int64_t end_tick, std::int64_t rate) {
  const std::int64_t wanted = ticks_in(end_tick, rate, 100);
  const std::int64_t next =
      std::min(std::max(wanted, clock.start + kGifShortestDelay), clock.start + kGifLongestDelay);
  const std::int64_t delay = next - clock.start;
  clock.start = next;
  return delay;
}

ApngPieces apng_pieces(std::int64_t ticks) {
  return {ticks / kApngLongestPiece, ticks % kApngLongestPiece};
}

std::string too_long_frame_text() {
  return "a duration of more than " + std::to_string(kLongestFrameTicks) + " ticks cannot be timed exactly";
}

std::string too_long_movie_text() {
  return "the durations add up to more than " + std::to_string(kLongestMovieTicks) +
         " ticks, which cannot be timed exactly";
}
