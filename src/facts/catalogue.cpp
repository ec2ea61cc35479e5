// A movie's texts, colours and warnings (catalogue.h).
#include "facts/catalogue.h"

#include <array>

#include "delta/delta_player.h"
#include "recovery/salvage.h"

namespace {

bool is_continuation(std::uint8_t byte, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) {
  return byte >= low && byte <= high;
}

std::string number(std::int64_t n) { return std::to_string(n); }

// Gives the delta's place counted from 1 beside its index from 0, so index 4 reads "delta 5 (index
// 4)". The sum is made in 64 bits, where adding 1 cannot overflow.
std::string delta_words(std::int32_t index) {
  return "delta " + number(std::int64_t{index} + 1) + " (index " + number(index) + ")";
}

std::string entries_words(std::int64_t n) { return number(n) + " entries"; }

}  // namespace

// `at` must be less than text.size(): the lead byte is read before any length is checked.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The second byte's range depends on the first.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // 0xC0 and 0xC1 are left out since they could only begin overlong forms of ASCII; like a stray
  // continuation byte, they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0, a second byte below 0xA0 would be an overlong form of something under U+0800;
    // after 0xED, one above 0x9F would make a UTF-16 surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After 0xF0, a second byte below 0x90 would be an overlong form of something under U+10000;
    // after 0xF4, one above 0x8F would pass U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first, so that byte(1) and the loop's later bytes are never read past the
  // end of a cut sequence.
  if (left < length || !is_continuation(byte(1), low, high)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(i))) return 0;
  }
  return length;
}

// Steps from one sequence to the next and stops at the first byte that begins none. An empty text
// passes.
bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Only the NULs at the end go; one between other characters stays in the text.
std::string text_as_utf8(std::span<const std::uint8_t> data) {
  std::size_t size = data.size();
  while (size > 0 && data[size - 1] == 0) --size;
  const std::string raw(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
  if (is_utf8(raw)) return raw;
  // ISO 8859-1: each byte is the code point of its value.
  std::string text;
  for (const char c : raw) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // The top two bits go into the first byte and the low six into the second: 0xE9 becomes 0xC3
      // 0xA9.
      text += static_cast<char>(0xC0 | byte >> 6);
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string palette_colour(const Movie& movie, std::int32_t index) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string colour = "#000000";
  // Entries are three bytes each, so entry 5 starts at byte 15. The index is not checked here: one
  // out of range would read outside the palette.
  const std::uint8_t* entry = movie.palette.data() + 3 * static_cast<std::size_t>(index);
  for (std::size_t i = 0; i < 3; ++i) {
    colour[1 + 2 * i] = kDigits[entry[i] >> 4];
    colour[2 + 2 * i] = kDigits[entry[i] & 15];
  }
  return colour;
}

std::optional<std::int32_t> halfbright_from(const Movie& movie) {
  if ((movie.view_modes & MODE_EXTRA_HALFBRITE) == 0) return std::nullopt;
  return movie.palette_count / 2;
}

const char* warning_code_name(WarningCode code) {
  switch (code) {
    case WarningCode::delta_not_played: return "delta_not_played";
    case WarningCode::entry_names_no_delta: return "entry_names_no_delta";
    case WarningCode::delta_damaged: return "delta_damaged";
  }
  return "";
}

// One walk over the sequence marks the deltas played and tallies the indices that name none; the
// messages are made after it, since they state totals.
std::vector<MovieWarning> movie_warnings(const Movie& movie) {
  std::vector<MovieWarning> warnings;
  if (movie.first_picture_only) return warnings;
  const std::int32_t deltas = movie.delta_count;
  // Frame 2 plays delta 0, and so does every entry the ANSQ announces
  // but the file does not hold (0, 0).
  std::vector<bool> played(static_cast<std::size_t>(std::max(deltas, 0)), false);
  if (deltas > 0) played[0] = true;
  // For each index a 16-bit entry can name: the first entry naming it that
  // the movie lacks, and how many do.
  std::vector<std::int32_t> first(65536, -1);
  std::vector<std::int32_t> count(65536, 0);
  std::vector<std::int32_t> order;  // the indices lacking, by their first entry
  const std::int64_t held = held_sequence_entries(movie);
  for (std::int32_t j = 0; j < held; ++j) {
    const std::int32_t index = sequence_entry(movie, j).delta_index;
    if (index >= 0 && index < deltas) {
      played[static_cast<std::size_t>(index)] = true;
      continue;
    }
    const auto slot = static_cast<std::size_t>(index + 32768);
    // A first entry of -1 means the index is new. It joins `order` just then, so that it gets one
    // warning however many entries name it.
    if (first[slot] < 0) {
      first[slot] = static_cast<std::int32_t>(j);
      order.push_back(index);
    }
    ++count[slot];
  }
  for (std::int32_t i = 0; i < deltas; ++i) {
    if (played[static_cast<std::size_t>(i)]) continue;
    MovieWarning w;
    w.code = WarningCode::delta_not_played;
    w.delta = i;
    const DeltaChunk& delta = movie.deltas[static_cast<std::size_t>(i)];
    // The byte of the delta's DLTA chunk header, 8 before its data.
    const std::uint8_t* start = movie.file_bytes.data();
    if (delta.data.data() != nullptr && delta.data.data() - start >= 8 &&
        static_cast<std::size_t>(delta.data.data() - start) <= movie.file_bytes.size()) {
      w.at = static_cast<std::uint64_t>(delta.data.data() - start) - 8;
    }
    w.message = delta_words(i) + " is played by no frame: no sequence entry names it";
    warnings.push_back(std::move(w));
  }
  for (const std::int32_t index : order) {
    const auto slot = static_cast<std::size_t>(index + 32768);
    MovieWarning w;
    w.code = WarningCode::entry_names_no_delta;
    w.delta = index;
    w.entry = first[slot];
    const std::string has = deltas == 1 ? "it has 1 delta, index 0" : "it has " + number(deltas) +
                                                                          " deltas, indices 0 to " +
                                                                          number(deltas - 1);
    const bool one = count[slot] == 1;
    // The wording follows the count: one entry gives "sequence entry 5 names", three give "3
    // entries of the sequence, the first 5, name".
    const std::string who = one ? "sequence entry " + number(first[slot]) + " names"
                                : entries_words(count[slot]) + " of the sequence, the first " +
                                      number(first[slot]) + ", name";
    w.message = who + " delta index " + number(index) + ", which the movie lacks (" + has + "); " +
                (one ? "its frame repeats" : "each of their frames repeats") + " the frame before";
    warnings.push_back(std::move(w));
  }
  // `played` is not consulted here, so a delta that no frame plays can be warned of a second time
  // for its damage.
  for (const DamagedDelta& damaged : damaged_deltas(movie)) {
    MovieWarning w;
    w.code = WarningCode::delta_damaged;
    w.delta = damaged.index;
    w.at = damaged.at;
    w.message = damaged_delta_words(damaged) + "; it is applied only as far as it is sound";
    warnings.push_back(std::move(w));
  }
  return warnings;
}
