// The names of movies' folders as a disk compares them. A disk that
// ignores case (NTFS, FAT and exFAT; a case-folding ext4) or the Unicode
// forms (Apple's file systems) takes "Case.anim" and "case.anim", or "é"
// written whole and as "e" with its accent after, for one name: two
// movies of such names would share one folder. The key of a name is the
// same for every spelling such a disk takes for one (name_fold_table.h,
// made from the Unicode tables by tools/make_name_fold_table.py); two
// names of one key may be one folder.
#include <algorithm>
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "batch/name_fold_table.h"

namespace {

void add_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character that begins at `at`, and its length in bytes; 0 when the
// bytes there are not UTF-8 (too short, a stray continuation, an overlong
// form, a surrogate or past U+10FFFF).
std::size_t read_utf8(const std::string& text, std::size_t at, std::uint32_t& c) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t first = byte(at);
  if (first < 0x80) {
    c = first;
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t least = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2, least = 0x80, c = first & 0x1Fu;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, least = 0x800, c = first & 0x0Fu;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, c = first & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(at + i) & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string folded_name(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    std::uint32_t c = 0;
    const std::size_t length = read_utf8(name, at, c);
    if (length == 0) {
      // A byte that is not UTF-8 is kept as it is, after 0xFF, which no
      // UTF-8 holds, so that it meets no character.
      key += '\xFF';
      key += name[at];
      ++at;
      continue;
    }
    at += length;
    if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
      continue;
    }
    const auto row = std::lower_bound(std::begin(kNameFoldTable), std::end(kNameFoldTable), c,
                                      [](const NameFoldRow& r, std::uint32_t x) { return r.character < x; });
    if (row == std::end(kNameFoldTable) || row->character != c) {
      add_utf8(key, c);
      continue;
    }
    for (const std::uint32_t part : row->key) {
      if (part != 0) add_utf8(key, part);
    }
  }
  return key;
}
