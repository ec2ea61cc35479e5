// Any bytes as a damaged movie, salvaged and played to its last frame.
//   cmake --preset fuzz && cmake --build --preset fuzz
//   build/fuzz/fuzz/salvage_fuzzer -dict=fuzz/animj.dict fuzz/corpus
#include <cstdint>
#include <vector>

#include "frames/frame_cursor.h"
#include "movie/salvage.h"

namespace {

// Frames past this many are not played: a fuzzed sequence may be 2^29
// entries long, and each entry is already played the same way.
constexpr std::int64_t kFramesPlayed = 512;

std::vector<std::vector<std::uint8_t>> played_frames(Movie& movie) {
  std::vector<std::vector<std::uint8_t>> frames;
  FrameCursor run;
  if (!start_frame_cursor(movie, run)) return frames;
  while (run.frame < kFramesPlayed && next_frame(run)) frames.emplace_back(run.shown->pixels.begin(), run.shown->pixels.end());
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  SalvageReport report;
  MoviePtr movie = salvage_movie_bytes(bytes, "fuzz.anim", &report);
  if ((movie != nullptr) != report.recovered) __builtin_trap();
  if (!movie) {
    if (report.reason.empty()) __builtin_trap();
    for (const char c : report.reason) {
      if (c == '\n' || c == '\r') __builtin_trap();
    }
    return 0;
  }
  const Movie& m = *movie;
  if (report.frames != frame_count(m) || report.rows_missing < 0 || report.rows_missing > report.rows) __builtin_trap();
  if (m.deltas.size() != static_cast<std::size_t>(m.delta_count)) __builtin_trap();
  if (report.load != LOAD_OK &&
      static_cast<std::size_t>(report.deltas_recovered) + report.deltas_lost.size() != m.deltas.size()) {
    __builtin_trap();
  }
  if (report.damage_at > size) __builtin_trap();
  const std::vector<std::vector<std::uint8_t>> salvaged = played_frames(*movie);
  if (salvaged.empty()) return 0;  // no memory for the images
  // A movie that loads is the converter's, frame for frame.
  if (report.load == LOAD_OK) {
    LoadResult code = LOAD_OK;
    MoviePtr loaded = load_movie_bytes(bytes, "fuzz.anim", &code);
    if (!loaded) __builtin_trap();
    const std::vector<std::vector<std::uint8_t>> converted = played_frames(*loaded);
    if (!converted.empty() && converted != salvaged) __builtin_trap();
  }
  return 0;
}
