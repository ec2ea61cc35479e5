// The listing and the BMP files of a base name, read through the bounded
// cursor.
#include "video/frame_source.h"

#include <string_view>

#include "facts/timing.h"
#include "movie/byte_cursor.h"
#include "platform/allocation.h"

namespace {

// ---- Listing lines -------------------------------------------------------------

// The words of a line, split at runs of spaces and tabs.
std::vector<std::string_view> words_of(std::string_view line) {
  // The words are views into the caller's text, not copies, so they hold only as long as that text
  // does.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of a line bring i to the end with nothing after them; the test keeps an
    // empty word from being counted.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// An empty word is refused, so a caller may look at a word's first character once this has passed
// it.
bool all_digits(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A whole number, perhaps negative.
bool is_whole_number(std::string_view word) {
  // One minus at most is dropped: "-12" leaves "12" and passes, while "-" leaves an empty word and
  // "--1" leaves "-1", both refused.
  if (!word.empty() && word[0] == '-') word.remove_prefix(1);
  return all_digits(word);
}

// Digits into a number, or -1 past `most`.
std::int64_t bounded_number(std::string_view digits, std::int64_t most) {
  // The limit is tested after each digit, so a word of any length stops early instead of
  // overflowing: with a limit of 100, "1234" goes 1, 12, 123 and gives -1. Leading zeros are
  // harmless, "007" being 7. The word must already have passed all_digits.
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    if (value > most) return -1;
  }
  return value;
}

// ---- BMP fields ------------------------------------------------------------------

// Little-endian fields, from bytes the cursor has handed out.
std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool take_le32(ByteCursor& in, std::uint32_t& value) {
  const std::uint8_t* p = nullptr;
  // On a short read `value` keeps what it had, so the caller must test the result before using it.
  if (!in.take(4, &p)) return false;
  value = le32(p);
  return true;
}
bool take_le16(ByteCursor& in, std::uint16_t& value) {
  const std::uint8_t* p = nullptr;
  if (!in.take(2, &p)) return false;
  value = le16(p);
  return true;
}

BmpProblem damaged(std::string what) { return {BmpFault::damaged, std::move(what)}; }

}  // namespace

ListingProblem parse_listing(const std::uint8_t* text, std::size_t size, Listing& listing) {
  // A Listing may be used again: the old frames and total go first. After a fault it holds the
  // lines accepted before the bad one, so it is to be used only when the fault is none.
  listing.shown.clear();
  listing.total = 0;
  const std::string_view all(reinterpret_cast<const char*>(text), size);
  std::size_t at = 0;
  std::int64_t n = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\n', at);
    // A last line without a newline runs to the end of the text. After a final newline `at` equals
    // the size and the loop stops, so no empty line is counted; a blank line elsewhere has no
    // words and is a bad line.
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    at = end + 1;
    ++n;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = words_of(line);
    if (words.size() != 3 || !all_digits(words[0]) || words[0][0] == '0' || words[0] != std::to_string(n) ||
        (words[1] != "*" && !is_whole_number(words[1])) || !is_whole_number(words[2])) {
      return {ListingFault::bad_line, n, {}};
    }
    // A negative duration, however many digits it has, is never converted and counts as 0 ticks
    // before shown_ticks.
    std::int64_t duration = 0;
    if (words[2][0] != '-') {
      duration = bounded_number(words[2], kLongestFrameTicks);
      if (duration < 0) return {ListingFault::long_duration, n, {}};
    }
    const std::int64_t shown = shown_ticks(duration);
    listing.total += shown;
    // Testing the running total at each line lets the fault name the very line that passes the
    // limit.
    if (listing.total > kLongestMovieTicks) return {ListingFault::long_total, n, {}};
    listing.shown.push_back(shown);
  }
  // Each line either adds a frame or returns a fault, so this is reached with no frames only when
  // the text has no bytes at all.
  if (listing.shown.empty()) return {ListingFault::empty, 0, {}};
  return {};
}

ListingProblem read_listing(const std::string& name, Listing& listing) {
  listing.name = name;
  platform::LargeBytes bytes;
  platform::ReadFailure failure;
  const platform::ReadResult read = platform::read_regular_file(name, bytes, listing.identity, &failure);
  if (read == platform::ReadResult::no_memory) return {ListingFault::unreadable, 0, "memory is short"};
  if (read != platform::ReadResult::ok) {
    switch (failure.reason) {
      case platform::CantOpen::no_such_file: return {ListingFault::missing, 0, {}};
      case platform::CantOpen::directory: return {ListingFault::unreadable, 0, "it is a folder"};
      case platform::CantOpen::not_regular: return {ListingFault::unreadable, 0, "not a regular file"};
      case platform::CantOpen::permission_denied: return {ListingFault::unreadable, 0, "permission denied"};
      case platform::CantOpen::other:
      case platform::CantOpen::read_error: return {ListingFault::unreadable, 0, failure.system_reason};
    }
  }
  ListingProblem problem;
  // Parsing grows vectors and strings; running it inside try_allocating turns a failed allocation
  // into a fault here. The listing keeps numbers, not views, so `bytes` may go when this returns.
  if (!platform::try_allocating([&] { problem = parse_listing(bytes.data(), bytes.size(), listing); })) {
    return {ListingFault::unreadable, 0, "memory is short"};
  }
  return problem;
}

// The file header (14 bytes) and the BITMAPINFOHEADER (40 bytes or more):
//   0  "BM"            14  header size (>= 40)   26  planes (1)
//   2  file size        18  width (> 0)           28  bits a pixel (24)
//   6  reserved         22  height (not 0; > 0     30  compression (0, none)
//  10  pixel offset         bottom-up, < 0 top-down)
// Rows of 3 x width bytes, each padded to a multiple of 4.
BmpProblem parse_bmp(const std::uint8_t* bytes, std::size_t size, Picture& picture) {
  ByteCursor in = ByteCursor::over({bytes, size});
  const std::uint8_t* magic = nullptr;
  if (!in.take(2, &magic) || magic[0] != 'B' || magic[1] != 'M') return damaged("it does not begin with BM");
  std::uint32_t file_size = 0, offset = 0, header_size = 0, raw_width = 0, raw_height = 0, compression = 0;
  std::uint16_t planes = 0, bits = 0;
  const std::uint8_t* reserved = nullptr;
  // The takes must stay in the file's order, as each one moves the cursor on; the first short one
  // ends the chain. The file size and the reserved bytes are taken only to step over them: the
  // checks below use the real size.
  if (!take_le32(in, file_size) || !in.take(4, &reserved) || !take_le32(in, offset) || !take_le32(in, header_size) ||
      !take_le32(in, raw_width) || !take_le32(in, raw_height) || !take_le16(in, planes) || !take_le16(in, bits) ||
      !take_le32(in, compression)) {
    return damaged("its header is cut short at byte " + std::to_string(size));
  }
  // A longer header is accepted, because the pixels are found by their offset and not by where the
  // header ends.
  if (header_size < 40) {
    return damaged("its info header is of " + std::to_string(header_size) + " bytes, not 40 or more");
  }
  // The raw words are read as signed: a height word of 0xFFFFFFFE is -2, two rows stored top-down.
  const auto width = static_cast<std::int32_t>(raw_width);
  const auto height = static_cast<std::int32_t>(raw_height);
  // INT32_MIN is refused because its row count, 2^31, has no positive 32-bit counterpart. From
  // here on the width is positive, so raw_width equals it.
  if (width <= 0 || height == 0 || height == INT32_MIN) {
    return damaged("it gives a size of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  if (planes != 1 || bits != 24) return damaged("it has " + std::to_string(bits) + " bits a pixel, not 24");
  if (compression != 0) return damaged("it is compressed (method " + std::to_string(compression) + ")");
  const std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t{height}) : std::uint64_t(height);
  // At most 2^31 x 3 bytes a row and 2^31 rows: the product fits 64 bits.
  const std::uint64_t stride = (std::uint64_t{raw_width} * 3 + 3) / 4 * 4;
  const std::uint64_t end = std::uint64_t{offset} + stride * rows;
  if (offset < 14 + std::uint64_t{header_size}) {
    return damaged("its pixels start at byte " + std::to_string(offset) + ", inside its headers");
  }
  // The last row's padding must be there too, and bytes after the pixels are allowed. For 5 x 2
  // pixels at offset 54, the end is 54 + 2 * 16 = 86.
  if (end > size) {
    return damaged("the file ends at byte " + std::to_string(size) + ", before the end of its pixels at byte " +
                   std::to_string(end));
  }
  // Nothing can fail from here on, so `picture` is changed only by a file that passed every check.
  const std::uint8_t* first = bytes + offset;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(rows);
  const auto step = static_cast<std::ptrdiff_t>(stride);
  // A positive height stores the bottom row first, so the top row is the last one in the file and
  // the step goes backwards. In the 5 x 2 example the top row starts at byte 70 and the step is
  // -16.
  if (height > 0) {
    picture.top = first + (rows - 1) * stride;
    picture.step = -step;
  } else {
    picture.top = first;
    picture.step = step;
  }
  return {};
}

// The picture points into `frame.bytes`, so it is good only after a fault of none and while those
// bytes are kept unchanged.
BmpProblem read_bmp_frame(const std::string& name, BmpFrame& frame) {
  platform::ReadFailure failure;
  const platform::ReadResult read = platform::read_regular_file(name, frame.bytes, frame.identity, &failure);
  if (read == platform::ReadResult::no_memory) return {BmpFault::unreadable, "memory is short"};
  if (read != platform::ReadResult::ok) {
    switch (failure.reason) {
      case platform::CantOpen::no_such_file: return {BmpFault::missing, {}};
      // A folder has a fault of its own here, where read_listing reports it as unreadable with a
      // reason.
      case platform::CantOpen::directory: return {BmpFault::folder, {}};
      case platform::CantOpen::not_regular: return {BmpFault::unreadable, "not a regular file"};
      case platform::CantOpen::permission_denied: return {BmpFault::unreadable, "permission denied"};
      case platform::CantOpen::other:
      case platform::CantOpen::read_error: return {BmpFault::unreadable, failure.system_reason};
    }
  }
  return parse_bmp(frame.bytes.data(), frame.bytes.size(), frame.picture);
}
