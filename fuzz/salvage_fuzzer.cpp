// Any bytes as a damaged movie, salvaged and played to its last frame.
//   cmake --preset fuzz && cmake --build --preset fuzz
//   build/fuzz/fuzz/salvage_fuzzer -dict=fuzz/animj.dict fuzz/corpus
#include <algorithm>
#include <cstdint>
#include <vector>

#include "frames/frame_cursor.h"
#include "movie/salvage.h"

namespace {

// Frames past this many are not played: a fuzzed sequence may be 2^29
// entries long, and each entry is already played the same way.
constexpr std::int64_t kFramesPlayed = 256;
// Nor are pictures larger than this salvaged: the frames and two images of
// a picture the header may make 65535 x 65535 would pass the fuzzer's
// memory limit, and their rows are made as those of smaller ones.
constexpr std::uint64_t kMostPixels = 1024 * 1024;

}  // namespace

// The picture's header as the salvage reads it, at byte 12: a header the
// fuzzer makes may claim a picture of 65535 x 65535 whose BODY the file
// does not hold, and the salvage fills what is missing.
bool picture_too_large(const std::vector<std::uint8_t>& bytes) {
  Movie header;
  header.file_bytes.assign(bytes.begin(), bytes.end());
  header.input = ByteCursor::over(header.file_bytes);
  header.input.skip(12);
  return read_first_frame(header) == LOAD_OK && std::uint64_t{header.bmhd.w} * header.bmhd.h > kMostPixels;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  if (picture_too_large(bytes)) return 0;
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
  // Played to the end; a movie that loads is the converter's, frame for
  // frame, the two runs side by side.
  MoviePtr loaded;
  if (report.load == LOAD_OK) {
    LoadResult code = LOAD_OK;
    loaded = load_movie_bytes(bytes, "fuzz.anim", &code);
    if (!loaded) __builtin_trap();
  }
  FrameCursor run, converted;
  if (!start_frame_cursor(*movie, run)) return 0;  // no memory for the images
  const bool compare = loaded && start_frame_cursor(*loaded, converted);
  while (run.frame < kFramesPlayed && next_frame(run)) {
    if (!compare) continue;
    if (!next_frame(converted)) __builtin_trap();
    const auto& a = run.shown->pixels;
    const auto& b = converted.shown->pixels;
    if (a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin())) __builtin_trap();
  }
  return 0;
}
