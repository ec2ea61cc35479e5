// ANIM-J delta player.
//
// A delta turns the frame two steps back (in `back`) into the next frame.
// Its data is a run of blocks; every word is big-endian, unsigned 16-bit:
//
//   type 0   end of the delta
//   type 1   xor_flag, row_count, position_count, then entries of
//              position, row_count x nPlanes data bytes
//   type 2   xor_flag, row_count, byte_count, position_count, then entries of
//              position, row_count x nPlanes x byte_count data bytes
//
// An entry's position is a byte offset into one bitplane seen as rows of
// `row_bytes`: row = position / row_bytes, column = position % row_bytes.
// Its data is row_count row groups, each one plane group per plane, each
// plane group byte_count bytes from the column rightward (running past the
// end of a plane row into the next plane row of the buffer). A block ends
// with one pad byte when position_count, row_count, byte_count and nPlanes
// are all odd, so every block has an even length. xor_flag 0 stores the
// data bytes; any other value combines them by exclusive or.
//
// The walk compares with the stored size only before a block's type word.
// It never reads past the data block nor writes past `back`: an entry that
// would is abandoned with the delta, the entries before it staying applied.
#include "delta/delta_player.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "movie/byte_cursor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct Block {
  bool exclusive_or;
  std::uint32_t row_count;
  std::uint32_t byte_count;
  std::uint32_t position_count;
};

template <bool ExclusiveOr>
void write_bytes(std::uint8_t* target, const std::uint8_t* data, std::uint32_t n) {
  if constexpr (ExclusiveOr) {
    for (std::uint32_t l = 0; l < n; ++l) target[l] ^= data[l];
  } else {
    std::memcpy(target, data, n);
  }
}

// Marks byte columns column + k for the set bits k of `mask` (all of them
// within the row).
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

// Where the bytes of one write may be read beyond its own n bytes: up to
// the end of `back` and of the delta's data. A vector step reads sixteen
// bytes at once and uses only those that are the write's own.
struct Reach {
  const std::uint8_t* target_end;
  const std::uint8_t* data_end;
};

// Writes n bytes (at most 64) at `target`; returns which of them took a new
// value, bit k for byte k: storing the byte already there, or an exclusive
// or with 0, changes nothing.
template <bool ExclusiveOr>
[[gnu::always_inline]] inline std::uint64_t write_comparing(std::uint8_t* target, const std::uint8_t* data,
                                                            std::uint64_t n, const Reach& reach) {
  std::uint64_t changed = 0, l = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step; the last, shorter step only where sixteen bytes
  // can be read at both places, the bytes past the write's own kept as
  // they were.
  alignas(16) static constexpr std::uint8_t kLanes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  for (; l < n; l += 16) {
    const std::uint64_t left = n - l;
    if (left < 16 && (reach.target_end - (target + l) < 16 || reach.data_end - (data + l) < 16)) break;
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + l));
    __m128i given = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + l));
    __m128i after;
    if (left >= 16) {
      after = ExclusiveOr ? _mm_xor_si128(before, given) : given;
    } else {
      const __m128i own = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(left)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(kLanes)));
      given = _mm_and_si128(own, given);
      after = ExclusiveOr ? _mm_xor_si128(before, given) : _mm_or_si128(given, _mm_andnot_si128(own, before));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + l), after);
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(before, after)));
    changed |= std::uint64_t{~same & 0xFFFFu} << l;
  }
#else
  (void)reach;
#endif
  for (; l < n; ++l) {
    const auto value = static_cast<std::uint8_t>(ExclusiveOr ? target[l] ^ data[l] : data[l]);
    changed |= std::uint64_t{value != target[l]} << l;
    target[l] = value;
  }
  return changed;
}

// Writes n bytes at byte `column` of a plane row and marks the columns that
// changed in `row_bits`, its picture row's bits.
template <bool ExclusiveOr>
void write_marking(std::uint8_t* target, const std::uint8_t* data, std::uint64_t n, std::uint64_t column,
                   std::uint64_t* row_bits, unsigned group_shift, const Reach& reach) {
  for (std::uint64_t l = 0; l < n; l += 64) {
    const std::uint64_t piece = std::min<std::uint64_t>(64, n - l);
    mark_columns(row_bits, group_shift, column + l, write_comparing<ExclusiveOr>(target + l, data + l, piece, reach));
  }
}

// An entry's plane groups, written and marked: group g is byte_count bytes
// at byte `column` of plane row plane_row + g, where plane_row is that of
// plane 0 of a picture row (so the groups are whole picture rows of
// `planes` plane rows each). A group that passes the end of its plane row
// runs on into the next plane rows of the buffer.
template <bool ExclusiveOr>
void write_entry_marking(Movie& movie, ChangedRows& changed, std::uint64_t plane_row, std::uint64_t column,
                         const std::uint8_t* data, std::uint64_t groups, std::uint64_t byte_count,
                         const std::uint8_t* data_end) {
  const std::uint64_t planes = movie.bmhd.nPlanes;
  const auto row_bytes = static_cast<std::uint64_t>(movie.row_bytes);
  const unsigned shift = changed.group_shift;
  const Reach reach{movie.back.data() + movie.back.size(), data_end};
  if (column + byte_count <= row_bytes && byte_count <= 64) {
    // The common case: what changed in a picture row's planes is gathered
    // and marked once for the row.
    std::uint8_t* target = movie.back.data() + plane_row * row_bytes + column;
    std::uint64_t* row_bits = changed.bits.data() + static_cast<std::size_t>(plane_row / planes) * changed.words_per_row;
    for (std::uint64_t g = 0; g < groups; g += planes, row_bits += changed.words_per_row) {
      std::uint64_t row_changed = 0;
      for (std::uint64_t p = 0; p < planes; ++p, data += byte_count, target += row_bytes) {
        row_changed |= write_comparing<ExclusiveOr>(target, data, byte_count, reach);
      }
      mark_columns(row_bits, shift, column, row_changed);
    }
    return;
  }
  // Piece by piece, each in the plane row it falls in.
  for (std::uint64_t g = 0; g < groups; ++g, data += byte_count) {
    std::uint64_t at = (plane_row + g) * row_bytes + column, left = byte_count;
    const std::uint8_t* from = data;
    while (left > 0) {
      const std::uint64_t c = at % row_bytes, piece = std::min(left, row_bytes - c);
      std::uint64_t* row_bits =
          changed.bits.data() + static_cast<std::size_t>(at / (planes * row_bytes)) * changed.words_per_row;
      write_marking<ExclusiveOr>(movie.back.data() + at, from, piece, c, row_bits, shift, reach);
      at += piece;
      from += piece;
      left -= piece;
    }
  }
}

// Plays the entries of one block. Returns 0 at the first entry that reads or
// writes out of bounds.
template <bool ExclusiveOr>
int apply_block(Movie& movie, ByteCursor& p, const Block& block, ChangedRows* changed) {
  const std::uint64_t planes = movie.bmhd.nPlanes;
  const auto row_bytes = static_cast<std::uint64_t>(movie.row_bytes);
  const std::uint64_t group = std::uint64_t{block.row_count} * planes;  // plane groups
  const std::uint64_t data_size = group * block.byte_count;

  for (std::uint32_t e = 0; e < block.position_count; ++e) {
    int word = 0;
    if (!p.take_be16(&word)) return 0;
    const auto position = static_cast<std::uint64_t>(word);
    if (data_size == 0) continue;
    // The last plane group begins (group - 1) plane rows after the first.
    const std::uint64_t first =
        (position / row_bytes) * planes * row_bytes + position % row_bytes;
    const std::uint64_t last = first + (group - 1) * row_bytes + block.byte_count - 1;
    const std::uint8_t* data = nullptr;
    if (last >= movie.back.size() || !p.take(data_size, &data)) return 0;
    if (changed != nullptr) {
      write_entry_marking<ExclusiveOr>(movie, *changed, first / row_bytes, first % row_bytes, data, group,
                                       block.byte_count, p.end);
      continue;
    }
    std::uint8_t* target = movie.back.data() + first;
    for (std::uint64_t g = 0; g < group; ++g, target += row_bytes, data += block.byte_count) {
      write_bytes<ExclusiveOr>(target, data, block.byte_count);
    }
  }
  if ((block.position_count & block.row_count & block.byte_count & planes & 1) != 0) {
    // The pad byte is passed over unread; at the end of the data there is
    // nothing to pass, and the walk ends there anyway.
    p.skip(1);
  }
  return 1;
}

// The words after the type: xor_flag, row_count, for type 2 byte_count, and
// position_count. False when the data ends before them.
bool read_block_header(ByteCursor& p, int block_type, Block* block) {
  int xor_flag = 0, row_count = 0, byte_count = 1, position_count = 0;
  if (!p.take_be16(&xor_flag) || !p.take_be16(&row_count)) return false;
  if (block_type == 2 && !p.take_be16(&byte_count)) return false;
  if (!p.take_be16(&position_count)) return false;
  block->exclusive_or = xor_flag != 0;
  block->row_count = static_cast<std::uint32_t>(row_count);
  block->byte_count = static_cast<std::uint32_t>(byte_count);
  block->position_count = static_cast<std::uint32_t>(position_count);
  return true;
}

}  // namespace

void clear_changed_rows(ChangedRows& changed, std::size_t rows, std::int32_t row_bytes) {
  const auto columns = static_cast<std::size_t>(std::max(row_bytes, 0));
  changed.group_shift = 0;
  while ((columns >> changed.group_shift) > kMostGroups) ++changed.group_shift;
  changed.groups = (columns + (std::size_t{1} << changed.group_shift) - 1) >> changed.group_shift;
  changed.words_per_row = (changed.groups + 63) / 64;
  changed.bits.assign(rows * changed.words_per_row, 0);
}

int apply_delta(Movie& movie, std::int32_t delta_index, ChangedRows* changed) {
  if (delta_index < 0 || delta_index >= movie.delta_count ||
      static_cast<std::size_t>(delta_index) >= movie.deltas.size()) {
    return 0;
  }
  const DeltaChunk& delta = movie.deltas[static_cast<std::size_t>(delta_index)];
  ByteCursor p = ByteCursor::over(delta.data);
  const std::uint8_t* end = delta.data.data() + std::min<std::size_t>(delta.size, delta.data.size());

  while (p.next < end) {
    int block_type = 0;
    if (!p.take_be16(&block_type)) return 0;
    if (block_type == 0) break;
    if (block_type != 1 && block_type != 2) return 0;
    Block block{};
    if (!read_block_header(p, block_type, &block)) return 0;
    const int applied = block.exclusive_or ? apply_block<true>(movie, p, block, changed)
                                           : apply_block<false>(movie, p, block, changed);
    if (!applied) return 0;
  }
  std::swap(movie.front, movie.back);
  return 1;
}
