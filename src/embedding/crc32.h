// CRC-32 as ZIP and PNG use it (reflected polynomial 0xEDB88320, initial
// value and final XOR all ones), for a host that archives the frames.
//
// A frame's BMP file is its header and its rows, and most rows are the
// frame's before it. The CRC of bytes a then b follows from the CRC of
// each and the length of b: feeding a zero bytes to the CRC register is a
// linear map over GF(2), a 32 x 32 bit matrix, and the CRC of a + b is
// that map of crc(a) XOR crc(b) (the all-ones start and end of each cancel
// out). The map for n bytes is the one-bit map raised to 8n, by repeated
// squaring. So a frame's CRC is the header's CRC once, and each row's
// (each piece of a row's), kept from the frame before unless it was
// redone, folded in one after another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/frame_cursor.h"

// The CRC-32 of `bytes`; 0 for none.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes);

// The CRC-32 of bytes a then b, from crc32_of(a), crc32_of(b) and b's size.
std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

// The map crc32_combine applies to the first CRC for a second run of one
// size, as four tables of what each byte of the CRC contributes, for runs
// of that size combined many times (a picture's rows).
struct Crc32Shift {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
};
Crc32Shift crc32_shift_for(std::uint64_t second_size);

// crc32_combine(first, second, n) for the n of `shift`.
inline std::uint32_t crc32_append(const Crc32Shift& shift, std::uint32_t first, std::uint32_t second) {
  const auto& t = shift.tables;
  return t[0][first & 0xFFu] ^ t[1][(first >> 8) & 0xFFu] ^ t[2][(first >> 16) & 0xFFu] ^ t[3][first >> 24] ^ second;
}

// The CRCs of a frame run's BMP files made from the CRCs of the pieces of
// each image's rows: a piece's CRC is redone only after the renderer
// redid a column of it. The pieces are known when the frame is made
// through embedded_next_frame (embedded_movie.h), which notes them from
// the change record before they are rendered; an image rendered without
// that (its render count says so) has every piece redone.
//
// A row's pieces are kCrcPieceBytes each, 64 pixels, the last the rest of
// the row with its padding: a frame's CRC folds in rows x pieces CRCs, a
// few table look-ups each, against 192 bytes of CRC work a piece redone.
inline constexpr std::size_t kCrcPieceBytes = 192;
struct FrameCrcs {
  std::uint32_t header = 0;        // of the file and info headers, the same in every frame
  std::size_t pieces_per_row = 0;  // 0 before start_frame_crcs
  std::size_t last_piece_bytes = 0;
  Crc32Shift piece_shift;          // kCrcPieceBytes
  Crc32Shift last_piece_shift;     // last_piece_bytes
  // For each of the render's images, the CRC of each piece of each file
  // row (bottom row first, as in the file) and whether it is out of date.
  std::array<std::vector<std::uint32_t>, 2> pieces;
  std::array<std::vector<std::uint8_t>, 2> stale;
  // The render count (FrameRender::renders) each image's pieces are
  // noted to.
  std::array<std::uint64_t, 2> noted{};
};

// Prepares the CRCs of `run`'s frames, every piece out of date. Returns 0,
// with nothing held, when memory is short.
int start_frame_crcs(const FrameCursor& run, FrameCrcs& crcs);

// Notes the pieces render_front is about to redo for the frame `run` has
// just played (play_next_frame): every piece of an image rendered whole,
// or those of the columns the change record marks (a HAM row's from its
// first to its end, as it is rendered).
void note_rows_to_redo(const FrameCursor& run, FrameCrcs& crcs);

// The CRC-32 of the BMP file of `run`'s current frame; 0 when there is
// none.
std::uint32_t frame_crc32(const FrameCursor& run, FrameCrcs& crcs);
