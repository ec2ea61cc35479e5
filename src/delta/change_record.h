// The change record: where deltas have given a planar buffer new values,
// by picture row and column group, so that the image following that
// buffer redoes only those columns. The delta player marks it; the frame
// render reads and clears it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// Bit g of picture row r's words is set when a byte of column group g (byte
// columns g x 2^group_shift onward, the same columns in every plane) took a
// new value. Columns are counted in plane row bytes, each eight pixels
// wide. A row has at most kMostGroups groups: one column each up to 2048
// pixels.
inline constexpr std::size_t kMostGroups = 256;
struct ChangedRows {
  unsigned group_shift = 0;
  std::size_t groups = 0;           // per row: ceil(row_bytes / 2^group_shift)
  std::size_t words_per_row = 0;    // ceil(groups / 64)
  std::vector<std::uint64_t> bits;  // row r at r x words_per_row
};

// A record of `rows` picture rows with nothing changed.
void clear_changed_rows(ChangedRows& changed, std::size_t rows, std::int32_t row_bytes);

// True when `changed` has the shape clear_changed_rows gives a record of
// `rows` picture rows of `row_bytes`.
bool changed_rows_fit(const ChangedRows& changed, std::size_t rows, std::int32_t row_bytes);

// Picture row `row`'s words.
inline std::uint64_t* changed_row_bits(ChangedRows& changed, std::size_t row) {
  return changed.bits.data() + row * changed.words_per_row;
}

// Marks byte columns column + k of one row for the set bits k of `mask`
// (all of them within the row).
[[gnu::always_inline]] inline void mark_columns(std::uint64_t* row_bits, unsigned group_shift, std::uint64_t column,
                                                std::uint64_t mask) {
  if (mask == 0) return;
  if (group_shift == 0) {
    const std::uint64_t word = column >> 6, offset = column & 63;
    row_bits[word] |= mask << offset;
    if (offset != 0 && (mask >> (64 - offset)) != 0) row_bits[word + 1] |= mask >> (64 - offset);
    return;
  }
  for (; mask != 0; mask &= mask - 1) {
    const std::uint64_t group = (column + static_cast<std::uint64_t>(std::countr_zero(mask))) >> group_shift;
    row_bits[group >> 6] |= std::uint64_t{1} << (group & 63);
  }
}

// The first group of a row from `from` on whose bit is set in `word_of` of
// its word, or `groups` when none.
template <typename Word>
std::size_t first_group(const std::uint64_t* row_bits, std::size_t groups, std::size_t from, Word word_of) {
  while (from < groups) {
    const std::uint64_t word = word_of(row_bits[from / 64]) & (~std::uint64_t{0} << (from % 64));
    if (word != 0) {
      const std::size_t group = from / 64 * 64 + static_cast<std::size_t>(std::countr_zero(word));
      return group < groups ? group : groups;
    }
    from = from / 64 * 64 + 64;
  }
  return groups;
}

// The first marked group of a row from `from` on, or `groups` when none.
inline std::size_t first_marked_group(const std::uint64_t* row_bits, std::size_t groups, std::size_t from) {
  return first_group(row_bits, groups, from, [](std::uint64_t word) { return word; });
}

// The first unmarked group of a row from `from` on, or `groups` when none.
inline std::size_t first_unmarked_group(const std::uint64_t* row_bits, std::size_t groups, std::size_t from) {
  return first_group(row_bits, groups, from, [](std::uint64_t word) { return ~word; });
}
