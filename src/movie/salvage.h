// Reading what a damaged movie still holds: a file cut short by a disk
// read or a transfer, or with damaged bytes inside.
//
// A movie that loads is taken whole, as load_movie takes it. Otherwise:
//   - the first picture is recovered when its FORM ILBM at byte 12 gives a
//     BMHD and the start of a BODY: whole when the BODY is, else the rows
//     the BODY holds, the others filled with the palette's darkest colour
//     (black where the palette has black);
//   - every delta FORM that is whole before the damage, and every one
//     after it that is found again further on (the reader looks for the
//     next "FORM" .... "ILBM" "ANHD" or "ANSQ"), keeps its place in the
//     delta order; a place whose delta cannot be read holds an empty delta,
//     which repeats the frame before;
//   - with an ANSQ chunk, the play order and durations are its entries, as
//     far as the file holds them whole; without one, the deltas are played
//     in stored order, each once (the sequence 1, 2, ...), each frame for
//     its ANHD's reltime when that is not 0, else one tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "movie/loader.h"
#include "movie/movie.h"

// Where the play order and the durations come from.
enum class SalvageOrder { sequence_chunk, stored_deltas };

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

  std::int32_t rows = 0;          // the picture's rows
  std::int32_t rows_missing = 0;  // filled, at the bottom
  std::uint8_t fill_colour = 0;   // the pixel value they hold

  std::int32_t deltas_recovered = 0;
  std::vector<std::int32_t> deltas_lost;  // places (from 0) holding an empty delta

  SalvageOrder order = SalvageOrder::sequence_chunk;
  std::int32_t sequence_entries = 0;       // entries played (held whole)
  std::int32_t sequence_entries_lost = 0;  // announced by the ANSQ but not held

  std::int64_t frames = 0;
};

// The named file, read once and whole. Returns the movie, ready for the
// frame run (its first picture decoded), whenever report->recovered;
// none otherwise, with the reason in the report.
MoviePtr salvage_movie(const std::string& path, SalvageReport* report);

// The same from bytes already read; the movie keeps a copy.
MoviePtr salvage_movie_bytes(const std::vector<std::uint8_t>& bytes, const std::string& path,
                             SalvageReport* report);

// "1 of 24 frames" style words for a face: what is recovered and what is
// lost, as the lines the salvage program prints before its question (each
// line ends with a line end). Empty for a movie that loaded whole.
std::string salvage_summary_lines(const Movie& movie, const SalvageReport& report);
