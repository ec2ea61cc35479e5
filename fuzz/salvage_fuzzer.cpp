// Any bytes as a damaged movie, salvaged and played to its last frame.
//   cmake --preset fuzz && cmake --build --preset fuzz
//   build/fuzz/fuzz/salvage_fuzzer -dict=fuzz/animj.dict fuzz/corpus
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "delta/delta_player.h"
#include "frames/frame_cursor.h"
#include "recovery/salvage.h"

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
  ByteCursor in = ByteCursor::at(header.file_bytes, 12);
  return read_first_frame(header, in) == LOAD_OK && std::uint64_t{header.bmhd.w} * header.bmhd.h > kMostPixels;
}

// The report's figures agree with each other and with the movie: the lost
// places are in order and within the movie, the stretches hold them, the
// ANSQ's figures add up, the order chosen gives the more frames, the
// deltas applied in part are those whose walk goes wrong, and the lines
// say damage exactly when there is some.
bool report_holds_together(const Movie& m, const SalvageReport& report, std::size_t size) {
  for (std::size_t i = 0; i < report.deltas_lost.size(); ++i) {
    const std::int32_t place = report.deltas_lost[i];
    if (place < 0 || place >= m.delta_count || (i > 0 && place <= report.deltas_lost[i - 1])) return false;
    if (!m.deltas[static_cast<std::size_t>(place)].data.empty()) return false;
  }
  if (report.delta_cut >= 0 && (report.deltas_lost.empty() || report.deltas_lost.back() != report.delta_cut ||
                                report.delta_cut != m.delta_count - 1 || !report.cut_short)) {
    return false;
  }
  std::int64_t end = 0;
  for (const DamagedStretch& s : report.stretches) {
    if (s.deltas < 1 || s.first < 0 || std::int64_t{s.first} + s.deltas > m.delta_count) return false;
    if (s.start >= s.end || s.end > size || static_cast<std::int64_t>(s.start) < end) return false;
    end = static_cast<std::int64_t>(s.end);
    for (std::int32_t k = s.first; k < s.first + s.deltas; ++k) {
      if (!std::binary_search(report.deltas_lost.begin(), report.deltas_lost.end(), k)) return false;
    }
  }
  if (report.sequence_found) {
    if (report.sequence_held > report.sequence_announced || report.last_entry_bytes < 0 || report.last_entry_bytes > 3) {
      return false;
    }
    if (report.sequence_entries_lost != report.sequence_announced - report.sequence_held) return false;
    if (report.order == SalvageOrder::sequence_chunk && report.sequence_entries != report.sequence_held) return false;
    if (report.order == SalvageOrder::stored_deltas &&
        (report.sequence_held == report.sequence_announced || frame_count(m) <= std::int64_t{report.sequence_held} + 2)) {
      return false;
    }
  } else if (report.order != SalvageOrder::stored_deltas || !report.cut_short) {
    return false;
  }
  if (report.expected_size != 0 && (report.expected_size <= size || !report.cut_short)) return false;
  const std::vector<DamagedDelta> damaged = damaged_deltas(m);
  if (damaged.size() != report.deltas_damaged.size()) return false;
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const DamagedDelta& d = report.deltas_damaged[i];
    if (d.index != damaged[i].index || d.at != damaged[i].at || d.at > size) return false;
    if (report.damage_at > d.at || !report.damage_found) return false;
  }
  const std::string lines = salvage_summary_lines(m, report);
  const bool whole = report.load == LOAD_OK && !report.damage_found && !report.cut_short;
  if (lines.empty() != whole || (!lines.empty() && lines.back() != '\n')) return false;
  return true;
}

// Every delta that apply_delta abandons is one the report lists as applied
// in part; played on the movie's buffers after its frames are made.
bool abandoned_deltas_are_listed(Movie& m, const SalvageReport& report) {
  ChangedRows changed;
  clear_changed_rows(changed, m.bmhd.h, m.row_bytes);
  std::size_t listed = 0;
  for (std::int32_t i = 0; i < m.delta_count && i < kFramesPlayed; ++i) {
    while (listed < report.deltas_damaged.size() && report.deltas_damaged[listed].index < i) ++listed;
    const bool is_listed = listed < report.deltas_damaged.size() && report.deltas_damaged[listed].index == i;
    if (apply_delta(m, i, changed) == 0 && !is_listed) return false;
  }
  return true;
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
  if (static_cast<std::size_t>(report.deltas_recovered) + report.deltas_lost.size() != m.deltas.size()) {
    __builtin_trap();
  }
  if (report.damage_at > size) __builtin_trap();
  if (!report_holds_together(m, report, size)) __builtin_trap();
  // Played to the end; a movie the salvage takes as the converter loads it
  // is the converter's, frame for frame, the two runs side by side.
  MoviePtr loaded;
  if (report.as_loaded && report.load != LOAD_OK) __builtin_trap();
  if (report.load == LOAD_OK && !report.as_loaded && !report.cut_short) __builtin_trap();
  if (report.as_loaded) {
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
  if (!abandoned_deltas_are_listed(*movie, report)) __builtin_trap();
  return 0;
}
