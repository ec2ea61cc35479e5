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
#include <cstring>
#include <utility>

#include "movie/byte_cursor.h"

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

// Adds an entry's bytes to `changed`: its rows from `row`, the columns from
// `column`. An entry that runs past the end of a plane row into the next
// marks every row it touches whole.
void mark_entry(ChangedRows& changed, std::uint64_t row, std::uint64_t column, std::uint64_t last,
                const Block& block, std::uint64_t planes, std::uint64_t row_bytes) {
  std::uint64_t first_column = column, end_column = column + block.byte_count;
  std::uint64_t end_row = row + block.row_count;
  if (end_column > row_bytes) {
    first_column = 0;
    end_column = row_bytes;
    end_row = last / (planes * row_bytes) + 1;
  }
  const auto first16 = static_cast<std::uint16_t>(first_column), end16 = static_cast<std::uint16_t>(end_column);
  // Both rows lie within the picture: the entry's last byte is inside `back`.
  for (auto r = static_cast<std::size_t>(row); r < static_cast<std::size_t>(end_row); ++r) {
    if (first16 < changed.first[r]) changed.first[r] = first16;
    if (end16 > changed.end[r]) changed.end[r] = end16;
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
    if (changed != nullptr) mark_entry(*changed, position / row_bytes, position % row_bytes, last, block, planes, row_bytes);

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
  changed.first.assign(rows, static_cast<std::uint16_t>(row_bytes));
  changed.end.assign(rows, 0);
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
