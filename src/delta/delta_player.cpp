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
// check_delta takes the same walk without writing, and tells where it
// stopped short.
#include "delta/delta_player.h"

#include <algorithm>
#include <functional>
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

// Where and why a walk stopped short of the delta's end: a fault, and the
// word of the file it lies at. none: the walk ended normally.
struct Stop {
  DeltaFault fault = DeltaFault::none;
  const std::uint8_t* at = nullptr;
};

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

// The buffer a delta writes and the record it marks, as plain values taken
// once per delta: the writes through byte pointers could alias any field
// of the Movie or the record, and would make the loops read them again.
struct Canvas {
  std::uint8_t* back;
  std::uint64_t size;  // of back
  std::uint64_t planes;
  std::uint64_t row_bytes;
  std::uint64_t* bits;  // the record's
  std::uint64_t words_per_row;
  unsigned group_shift;
};

// Writes n bytes from byte `at` of `back` on, running on across plane rows,
// in pieces that lie in one plane row and are at most 64 bytes long, each
// marked where it falls.
template <bool ExclusiveOr>
void write_run(const Canvas& canvas, std::uint64_t at, const std::uint8_t* data, std::uint64_t n,
               const Reach& reach) {
  while (n > 0) {
    const std::uint64_t column = at % canvas.row_bytes;
    const std::uint64_t piece = std::min({n, canvas.row_bytes - column, std::uint64_t{64}});
    const std::uint64_t row = at / (canvas.planes * canvas.row_bytes);
    mark_columns(canvas.bits + row * canvas.words_per_row, canvas.group_shift, column,
                 write_comparing<ExclusiveOr>(canvas.back + at, data, piece, reach));
    at += piece;
    data += piece;
    n -= piece;
  }
}

// An entry's plane groups, written and marked: `rows` picture rows from
// `picture_row` on, each one group per plane, a group being byte_count
// bytes from byte `column` of its plane row. A group's first `gathered`
// bytes (up to the end of its plane row, at most 64) are compared while
// written, and what changed in them is marked once for the picture row,
// for all its planes. With RunsOn, each group has more bytes after those,
// which go through write_run; without it there are none.
template <bool ExclusiveOr, bool RunsOn>
void write_groups(const Canvas& canvas, std::uint64_t picture_row, std::uint64_t column, const std::uint8_t* data,
                  std::uint64_t rows, std::uint64_t byte_count, std::uint64_t gathered, const Reach& reach) {
  std::uint8_t* target = canvas.back + picture_row * canvas.planes * canvas.row_bytes + column;
  std::uint64_t* row_bits = canvas.bits + picture_row * canvas.words_per_row;
  for (std::uint64_t r = 0; r < rows; ++r, row_bits += canvas.words_per_row) {
    std::uint64_t row_changed = 0;
    for (std::uint64_t p = 0; p < canvas.planes; ++p, target += canvas.row_bytes, data += byte_count) {
      row_changed |= write_comparing<ExclusiveOr>(target, data, gathered, reach);
      if constexpr (RunsOn) {
        write_run<ExclusiveOr>(canvas, static_cast<std::uint64_t>(target - canvas.back) + gathered, data + gathered,
                               byte_count - gathered, reach);
      }
    }
    mark_columns(row_bits, canvas.group_shift, column, row_changed);
  }
}

// Plays the entries of one block; without Write, only walks them. Returns
// none, or the fault and the start of the entry where the delta is
// abandoned: the first one that reads or writes out of bounds. Each entry
// goes through write_groups, with RunsOn when its groups have more bytes
// than their first pieces take: decided once per entry, so that the common
// case's loop (every group within its plane row and at most 64 bytes) has
// no test of its own.
template <bool Write, bool ExclusiveOr>
Stop apply_block(const Canvas& canvas, ByteCursor& p, const Block& block) {
  const std::uint64_t planes = canvas.planes, row_bytes = canvas.row_bytes;
  const std::uint64_t byte_count = block.byte_count;
  const std::uint64_t group = std::uint64_t{block.row_count} * planes;  // plane groups
  const std::uint64_t data_size = group * byte_count;

  for (std::uint32_t e = 0; e < block.position_count; ++e) {
    const std::uint8_t* entry = p.next;
    int word = 0;
    if (!p.take_be16(&word)) return {DeltaFault::data_ends, entry};
    const auto position = static_cast<std::uint64_t>(word);
    if (data_size == 0) continue;
    // The last plane group begins (group - 1) plane rows after the first.
    const std::uint64_t picture_row = position / row_bytes, column = position % row_bytes;
    const std::uint64_t first = picture_row * planes * row_bytes + column;
    const std::uint64_t last = first + (group - 1) * row_bytes + byte_count - 1;
    if (last >= canvas.size) return {DeltaFault::outside_picture, entry};
    const std::uint8_t* data = nullptr;
    if (!p.take(data_size, &data)) return {DeltaFault::data_ends, entry};
    if constexpr (Write) {
      const Reach reach{canvas.back + canvas.size, p.end};
      if (byte_count <= 64 && byte_count <= row_bytes - column) {
        write_groups<ExclusiveOr, false>(canvas, picture_row, column, data, block.row_count, byte_count, byte_count,
                                         reach);
      } else {
        const std::uint64_t gathered = std::min({byte_count, row_bytes - column, std::uint64_t{64}});
        write_groups<ExclusiveOr, true>(canvas, picture_row, column, data, block.row_count, byte_count, gathered,
                                        reach);
      }
    }
  }
  if ((block.position_count & block.row_count & byte_count & planes & 1) != 0) {
    // The pad byte is passed over unread; at the end of the data there is
    // nothing to pass, and the walk ends there anyway.
    p.skip(1);
  }
  return {};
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

// Walks the blocks of a delta from `p` to `end` (its stored size), and with
// Write plays them on the canvas. Stops at the end word, at `end`, or where
// the delta is abandoned; `p` is left after the last word read.
template <bool Write>
Stop walk_delta(const Canvas& canvas, ByteCursor& p, const std::uint8_t* end) {
  while (p.next < end) {
    const std::uint8_t* at = p.next;
    int block_type = 0;
    if (!p.take_be16(&block_type)) return {DeltaFault::data_ends, at};
    if (block_type == 0) return {DeltaFault::none, at};
    if (block_type != 1 && block_type != 2) return {DeltaFault::unknown_block, at};
    Block block{};
    if (!read_block_header(p, block_type, &block)) return {DeltaFault::data_ends, at};
    const Stop stop = block.exclusive_or ? apply_block<Write, true>(canvas, p, block)
                                         : apply_block<Write, false>(canvas, p, block);
    if (stop.fault != DeltaFault::none) return stop;
  }
  return {};
}

const std::uint8_t* stored_end(const DeltaChunk& delta) {
  return delta.data.data() + std::min<std::size_t>(delta.size, delta.data.size());
}

}  // namespace

int apply_delta(Movie& movie, std::int32_t delta_index, ChangedRows& changed) {
  if (delta_index < 0 || static_cast<std::size_t>(delta_index) >= movie.deltas.size()) return 0;
  if (!changed_rows_fit(changed, movie.bmhd.h, movie.row_bytes)) return 0;
  const DeltaChunk& delta = movie.deltas[static_cast<std::size_t>(delta_index)];
  const Canvas canvas{movie.back.data(), movie.back.size(), movie.bmhd.nPlanes,
                      static_cast<std::uint64_t>(movie.row_bytes), changed.bits.data(), changed.words_per_row,
                      changed.group_shift};
  ByteCursor p = ByteCursor::over(delta.data);
  if (walk_delta<true>(canvas, p, stored_end(delta)).fault != DeltaFault::none) return 0;
  std::swap(movie.front, movie.back);
  return 1;
}

DeltaCheck check_delta(const Movie& movie, std::int32_t delta_index) {
  DeltaCheck check;
  if (delta_index < 0 || static_cast<std::size_t>(delta_index) >= movie.deltas.size()) return check;
  const DeltaChunk& delta = movie.deltas[static_cast<std::size_t>(delta_index)];
  // The size of `back`, as make_frame_buffers makes it; nothing is written.
  const std::uint64_t planes = movie.bmhd.nPlanes, row_bytes = static_cast<std::uint64_t>(movie.row_bytes);
  if (row_bytes == 0) return check;
  const Canvas canvas{nullptr, std::uint64_t{movie.bmhd.h} * planes * row_bytes, planes, row_bytes, nullptr, 0, 0};
  ByteCursor p = ByteCursor::over(delta.data);
  const std::uint8_t* end = stored_end(delta);
  const Stop stop = walk_delta<false>(canvas, p, end);
  if (stop.at == nullptr) return check;
  check.at = static_cast<std::uint64_t>(stop.at - delta.data.data());
  check.fault = stop.fault;
  if (stop.fault == DeltaFault::none) {
    // An end word: what follows it, up to the stored size, is never read.
    // Zeros there are padding; anything else is data the walk did not
    // reach, as when damage turned a word into an end word.
    const std::uint8_t* after = stop.at + 2;
    if (after < end && std::any_of(after, end, [](std::uint8_t b) { return b != 0; })) {
      check.fault = DeltaFault::ends_early;
      check.unread = static_cast<std::uint64_t>(end - after);
    }
  }
  if (check.fault == DeltaFault::none) check.at = 0;
  return check;
}

std::vector<DamagedDelta> damaged_deltas(const Movie& movie) {
  std::vector<DamagedDelta> damaged;
  const std::uint8_t* file = movie.file_bytes.data();
  const std::size_t file_size = movie.file_bytes.size();
  for (std::size_t i = 0; i < movie.deltas.size(); ++i) {
    const DeltaCheck check = check_delta(movie, static_cast<std::int32_t>(i));
    if (check.fault == DeltaFault::none) continue;
    const std::uint8_t* data = movie.deltas[i].data.data();
    std::uint64_t at = check.at;
    if (file != nullptr && !std::less<const std::uint8_t*>{}(data, file) &&
        std::less<const std::uint8_t*>{}(data, file + file_size)) {
      at += static_cast<std::uint64_t>(data - file);
    }
    damaged.push_back({static_cast<std::int32_t>(i), at, check});
  }
  return damaged;
}
