// A second decoder of IFF ANIM movies with ANIM-J deltas, written to be
// read rather than to be fast, and sharing no code with the converter: the
// expectation for end-to-end tests and for the differential fuzzer.
//
// It reads the format the plainest way, and makes the same choices where
// the format leaves one open:
//
//  - Container. "FORM" <size> "ANIM" (the size unused), else 102. Then the
//    first picture, "FORM" S "ILBM", else 103; so is any chunk or FORM size
//    of 2^31 or more met inside it.
//  - The first picture's chunks, from after "ILBM" to S - 4 bytes on (a
//    signed sum, so S < 4 ends the list after the first chunk): BMHD, CMAP,
//    CAMG, others skipped, each by its size made even. BODY ends the list
//    with the position at its data. A chunk header the file cuts short ends
//    the list, and a list that ends without a BODY is 105; then width 0 is
//    104 and more than 8 planes 106.
//  - A BMHD shorter than 20 bytes replaces only the leading bytes of the
//    header read so far; a longer one gives its first 20 bytes. A CAMG of n
//    padded bytes (at most 4 used) sets the low 8n bits of the mode word to
//    its big-endian value. A CMAP gives (padded size / 3) entries, the
//    last CMAP wins; without one, 2^planes greys of i * 255 / count. The
//    Extra Halfbright bit (0x80) appends a halved copy of the palette.
//  - Deltas. From after the BODY's padded data, FORMs whose first 16 bytes
//    are "FORM" S "ILBM" "ANHD" are counted, each next one S (made even)
//    bytes on, possibly back where S < 8; every 16-byte look that the file
//    cuts short fails the count (107), as does a count of 0. Each delta is
//    then read chunk by chunk: "FORM" .. "ILBM", an ANHD whose first byte is
//    'J', its rest skipped, a "DLTA" of size under 2^31, else 108. A delta
//    holds what the file has of its padded data.
//  - Sequence. An "ANSQ" header must follow (else 109, also for a size of
//    2^31 or more); it announces size / 4 entries of delta_index, duration,
//    read into a zeroed array, so an entry cut by the end of the file keeps
//    the bytes it has.
//  - BODY rows: per image row, the plane rows and, when masking is exactly
//    1, a mask row; plain (compression 0) or ByteRun1 (1), each row packed
//    alone; a literal or run past the row's end, a row needing bytes past
//    the body, or another compression with at least one row: 110.
//  - Frames: 1 the first picture, 2 delta 0 applied, then one per sequence
//    entry: its delta applied if the index (signed 16-bit) names one, else
//    the frame before repeated. A delta is applied to the frame two steps
//    back: block by block while the position is before the stored size;
//    a type word, header, entry or data that the delta's bytes do not hold,
//    a block type other than 0, 1 or 2, or an entry that would write past
//    the frame abandons the delta, with the entries before it applied and
//    the frame before shown again. Types: 1 = xor_flag, row_count,
//    position_count (one byte per plane); 2 = the same with byte_count. A
//    block whose four counts (with planes) are all odd skips a pad byte.
//  - Colours: palette entry v, black for a value with no entry; HAM rows
//    start from black on every row, with 4 data bits for up to 6 planes and
//    6 for 7 or 8.
//  - Listing: "   1     *     2", "   2     0     2", then one line per
//    entry, frame number, delta_index and duration as signed numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/anim_writer.h"

namespace fixture {

struct DecodedMovie {
  int load_code = 0;  // 0, or the converter's failure code (100 to 110)
  unsigned width = 0, height = 0, planes = 0;
  std::uint32_t modes = 0;
  long long delta_count = 0;
  long long frame_count = 0;             // what the summary announces
  std::vector<std::vector<Rgb>> frames;  // up to the limit asked for, rows top first
  std::vector<std::string> listing;      // every line, with its line feed
};

// Decodes a movie file's bytes. At most `frame_limit` frames are made (and
// as many sequence entries kept), so that a file announcing millions costs
// nothing; the listing is made for the frames made.
DecodedMovie decode_reference(const Bytes& file, std::size_t frame_limit);

}  // namespace fixture
