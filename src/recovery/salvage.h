// Reading what a damaged movie still holds: a file cut short by a disk
// read or a transfer, or with damaged bytes inside.
//
// A movie that loads is taken whole, as load_movie takes it, unless its
// ANSQ chunk's entries are cut by the end of the file: then it is read as
// a damaged one. Otherwise:
//   - the first picture is recovered when its FORM ILBM at byte 12 gives a
//     BMHD and the start of a BODY: whole when the BODY is, else the rows
//     the BODY holds, the others filled with the palette's darkest colour
//     (black where the palette has black);
//   - every delta FORM that is whole before the damage, and every one
//     after it that is found again further on (the reader looks for the
//     next "FORM" .... "ILBM" "ANHD" or "ANSQ"), keeps its place in the
//     delta order; a place whose delta cannot be read holds an empty delta,
//     which repeats the frame before. A stretch of damage between two sound
//     parts holds as many places as its FORM sizes step through, or else as
//     the ANSQ's entries name deltas that the file does not give (one at
//     least), so that the entries after it name the deltas they named;
//   - with an ANSQ chunk, the play order and durations are its entries, as
//     far as the file holds them whole; without one, or when the file ends
//     inside it and its whole entries give fewer frames, the deltas are
//     played in stored order, each once (the sequence 1, 2, ...), each
//     frame for its ANHD's reltime when that is not 0, else one tick;
//   - a delta whose blocks go wrong (delta_player.h) is applied as far as
//     it is sound, as the converter applies it, and reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "delta/delta_player.h"
#include "movie/loader.h"
#include "movie/movie.h"

// Where the play order and the durations come from.
enum class SalvageOrder { sequence_chunk, stored_deltas };

// How the places of a stretch of damage were counted.
enum class StretchCount {
  form_sizes,        // the FORM sizes inside it step from its start to its end
  sequence_entries,  // the ANSQ's entries name that many deltas more than the file gives
  unknown,           // nothing tells: one place
};

// Damaged bytes between two sound parts (or a sound part and the end of
// the file), and the delta places they held.
struct DamagedStretch {
  std::uint64_t start = 0;
  std::uint64_t end = 0;      // the first byte of the next sound part
  std::int32_t first = 0;     // the first place it holds (from 0)
  std::int32_t deltas = 0;    // the places it holds
  StretchCount counted = StretchCount::unknown;
};

struct SalvageReport {
  LoadResult load = LOAD_OK;  // what the converter's load gave
  std::string load_detail;    // and what it found ("" when it loaded)

  bool recovered = false;  // a first picture, at least, was had
  std::string reason;      // when nothing was: why (one line)

  // The first byte that is not where or what the movie's layout wants,
  // when damage_found; the file's size when it is only cut short after
  // its last whole part.
  bool damage_found = false;
  std::uint64_t damage_at = 0;

  // The file ends before the movie does: inside a part, or before the ANSQ
  // chunk's last entry. Then expected_size is the size its FORM header
  // gives (8 more than the size field) when that is more than the file
  // holds; 0 when the header is damaged or gives no more.
  bool cut_short = false;
  std::uint64_t expected_size = 0;

  // The movie is the converter's own load of the file, taken whole.
  bool as_loaded = false;

  std::int32_t rows = 0;          // the picture's rows
  std::int32_t rows_missing = 0;  // filled, at the bottom
  std::uint8_t fill_colour = 0;   // the pixel value they hold

  std::int32_t deltas_recovered = 0;
  std::vector<std::int32_t> deltas_lost;  // places (from 0) holding an empty delta
  std::int32_t delta_cut = -1;            // the last place, when the end of the file cut its delta
  std::vector<DamagedStretch> stretches;
  std::vector<DamagedDelta> deltas_damaged;  // applied only in part

  SalvageOrder order = SalvageOrder::sequence_chunk;
  std::int32_t sequence_entries = 0;       // entries played (held whole)
  std::int32_t sequence_entries_lost = 0;  // announced by the ANSQ but not held whole

  // The ANSQ chunk as the file holds it, when one was found: the entries
  // its size announces, those held whole, and the bytes of a last entry
  // that the end of the file cut (0 when none was).
  bool sequence_found = false;
  std::int32_t sequence_announced = 0;
  std::int32_t sequence_held = 0;
  std::int32_t last_entry_bytes = 0;

  std::int64_t frames = 0;
};

// The named file, read once and whole. Returns the movie, ready for the
// frame run (its first picture decoded), whenever report->recovered;
// none otherwise, with the reason in the report.
MoviePtr salvage_movie(const std::string& path, SalvageReport* report);

// The same from bytes already read; the movie keeps a copy.
MoviePtr salvage_movie_bytes(const std::vector<std::uint8_t>& bytes, const std::string& path,
                             SalvageReport* report);

// The same from a block of the file's bytes that the movie takes as its
// own, with no copy (load_movie_owned's).
MoviePtr salvage_movie_owned(FileBytes bytes, const std::string& path, SalvageReport* report);

// "1 of 24 frames" style words for a face: what is recovered and what is
// lost, as the lines the salvage program prints before its question (each
// line ends with a line end). Empty for a movie that loaded whole and
// shows no damage.
std::string salvage_summary_lines(const Movie& movie, const SalvageReport& report);

// What went wrong in a delta applied only in part, in words for a person:
// one line without its end, lower-case first, deltas counted from 1, for
// example "delta 2 ends at byte 20238, 2276 bytes before its size".
std::string damaged_delta_words(const DamagedDelta& damaged);

// A line for each delta applied only in part (eight at most, and how many
// more), each ending with a line end: what salvage_summary_lines says of
// them. Empty when there are none.
std::string damaged_delta_lines(const std::vector<DamagedDelta>& damaged);

// Stable names for a face's records: "unknown_block", "data_ends",
// "outside_picture", "ends_early" ("none" for a sound delta); and
// "form_sizes", "sequence_entries", "unknown".
const char* delta_fault_name(DeltaFault fault);
const char* stretch_count_name(StretchCount counted);
