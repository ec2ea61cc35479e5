#include "facts/base_name.h"

#include <string_view>

namespace {

// Characters a file name must not carry to any system: the path
// separators, the drive colon and the names Windows refuses.
bool unsafe_in_name(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

// The length of the UTF-8 sequence at `at` when it is a C1 control
// character or a mark that changes the direction of text, which would
// make a name read otherwise than it is; 0 for any other.
std::size_t hidden_character(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  if (byte(0) == 0xC2 && (byte(1) & 0xE0) == 0x80) return 2;  // U+0080 to U+009F
  if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;            // U+061C
  if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE))) {
    return 3;  // U+200E, U+200F, U+202A to U+202E
  }
  if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;  // U+2066 to U+2069
  return 0;
}

// Windows opens a device, not a file, for a name whose part before its
// first point (trailing spaces aside) is one of these, in any case.
bool windows_device_stem(std::string_view base) {
  std::string stem(base.substr(0, base.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
    return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

void drop_closing_points_and_spaces(std::string& base) {
  while (!base.empty() && (base.back() == '.' || base.back() == ' ')) base.pop_back();
}

// Cut to kLongestBaseName bytes, never before a UTF-8 continuation byte:
// back to a character's start.
void cut_to_longest(std::string& base) {
  if (base.size() <= kLongestBaseName) return;
  std::size_t cut = kLongestBaseName;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  base.resize(cut);
  drop_closing_points_and_spaces(base);
}

}  // namespace

std::string movie_base_name(const std::string& file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t point = base.rfind('.');
  if (point != std::string::npos && point > 0) base.resize(point);
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (const std::size_t hidden = hidden_character(base, i); hidden > 0) {
      base.replace(i, hidden, "_");
    } else if (unsafe_in_name(static_cast<unsigned char>(base[i]))) {
      base[i] = '_';
    }
  }
  drop_closing_points_and_spaces(base);
  cut_to_longest(base);
  if (base.empty()) base = "movie";
  if (windows_device_stem(base)) {
    // After the '_' the name is no device's, however it is cut.
    base.insert(0, 1, '_');
    cut_to_longest(base);
  }
  return base;
}
