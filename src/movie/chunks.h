// The rules of an IFF ANIM file's chunks, for every reader of one (the
// reader, the failure words and the salvage), each written once.
//
// Every chunk is a 4-byte identifier, a 4-byte big-endian size n (data
// bytes, pad not counted), the data, and one pad byte when n is odd:
//
//   offset  size  contents
//   0       4     identifier, four ASCII characters
//   4       4     n, big-endian; 2^31 and more are refused
//   8       n     data
//   8+n     n&1   pad byte
//
// A FORM's data begins with its 4-byte type. A movie is "FORM" size "ANIM",
// the first picture's FORM ILBM at byte 12, then the delta FORMs:
//
//   "FORM" S "ILBM" "ANHD" a <operation> ... "DLTA" d ...
//
// whose ANHD's first byte names the method; only 'J' is read.
#pragma once

#include <cstdint>
#include <cstring>

#include "movie/byte_cursor.h"

inline constexpr std::uint32_t kLargestChunk = 0x7FFFFFFF;  // sizes above are refused
inline constexpr std::uint8_t kMethodJ = 74;                // the ANHD operation byte, 'J'
inline constexpr std::uint64_t kChunkHeaderSize = 8;        // identifier and size
inline constexpr std::uint64_t kFormHeaderSize = 12;        // "FORM", size and type
inline constexpr std::uint64_t kPictureAt = 12;             // the first picture's FORM, after "FORM" size "ANIM"
inline constexpr std::uint64_t kDeltaLookSize = 16;         // "FORM" size "ILBM" "ANHD"

// Four bytes compared with a chunk identifier.
inline bool has_id(const std::uint8_t* bytes, const char (&id)[5]) { return std::memcmp(bytes, id, 4) == 0; }

// A chunk's data and its pad byte.
inline std::uint64_t padded(std::uint32_t size) { return std::uint64_t{size} + (size & 1u); }

// An 8-byte chunk header, identifier and size; false when the bytes end
// before all of it.
inline bool read_chunk_header(ByteCursor& in, const std::uint8_t** id, std::uint32_t* size) {
  return in.take(4, id) && in.take_be32(size);
}

// The identifier, size, type and first chunk of a FORM (kDeltaLookSize
// bytes): a delta FORM is "FORM" size "ILBM" "ANHD".
inline bool is_delta_form(const std::uint8_t* look) {
  return has_id(look, "FORM") && has_id(look + 8, "ILBM") && has_id(look + 12, "ANHD");
}

// Whether a delta FORM starts at the cursor, all of its first 16 bytes
// there; nothing is taken.
inline bool delta_form_ahead(const ByteCursor& in) { return in.has(kDeltaLookSize) && is_delta_form(in.next); }

// The text chunks a movie may carry: a name, an author, annotations and a
// copyright notice, each plain text.
inline bool is_text_id(const std::uint8_t* id) {
  return has_id(id, "NAME") || has_id(id, "AUTH") || has_id(id, "ANNO") || has_id(id, "(c) ");
}
