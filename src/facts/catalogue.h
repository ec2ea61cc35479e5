// What a catalogue of movies records of one, beyond its picture and its
// timing: its text chunks as text, the colours of its palette, and the
// warnings a pipeline wants before it trusts a movie's frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "movie/movie.h"

// The length of the well-formed UTF-8 sequence that starts text[at], or 0
// when none does (the Unicode standard's table of well-formed byte
// sequences: no overlong forms, no UTF-16 surrogates, nothing past
// U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);
bool is_utf8(std::string_view text);

// A text chunk's words as UTF-8: its data without the NUL bytes that end
// it, as it is when that is UTF-8 (ASCII is), else read as ISO 8859-1, the
// Amiga's own character set, in which every byte is a character.
std::string text_as_utf8(std::span<const std::uint8_t> data);

// "#rrggbb", lower-case, for palette entry `index` (0 to palette_count - 1).
std::string palette_colour(const Movie& movie, std::int32_t index);

// The first entry of the palette's Extra Halfbright half (the entries
// before it at half brightness), when the picture is Extra Halfbright.
std::optional<std::int32_t> halfbright_from(const Movie& movie);

// What may be wrong with a movie that loads: each kind has a stable code.
enum class WarningCode {
  delta_not_played,       // a delta that neither frame 2 nor any sequence entry plays
  entry_names_no_delta,   // sequence entries that name a delta the movie lacks
  delta_damaged,          // a delta whose blocks go wrong, applied only as far as it is sound
};

struct MovieWarning {
  WarningCode code = WarningCode::delta_not_played;
  std::optional<std::int32_t> delta;  // the delta index concerned, as the sequence names it
  std::optional<std::int32_t> entry;  // the first sequence entry concerned, from 0
  std::optional<std::uint64_t> at;    // the byte of the file concerned
  std::string message;                // one line, no line end
};

// "delta_not_played", "entry_names_no_delta", "delta_damaged".
const char* warning_code_name(WarningCode code);

// The movie's warnings: every delta no frame plays, by index; then every
// delta index the sequence names that the movie lacks, one warning for
// each index, in the order of the first entry that names it; then every
// delta whose blocks go wrong (delta_player.h), in order. Sizes its
// containers by the movie's deltas: the caller catches a failed
// allocation (platform/allocation.h).
std::vector<MovieWarning> movie_warnings(const Movie& movie);
