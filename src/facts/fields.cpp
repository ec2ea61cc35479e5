// The escape of a field (fields.h).
#include "facts/fields.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

// -1 lies outside 0 to 15, so the caller can tell a bad digit from a zero.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string escape_field(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative, pass for a
    // control character and index kHex below its start.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// `plain` is emptied first and filled as the text is read, so after a 0 it may hold the part
// before the bad escape.
int unescape_field(const std::string& text, std::string& plain) {
  plain.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      plain += c;
      continue;
    }
    if (++i >= text.size()) return 0;
    switch (text[i]) {
      case '\\': plain += '\\'; break;
      case 't': plain += '\t'; break;
      case 'n': plain += '\n'; break;
      case 'r': plain += '\r'; break;
      case 'x': {
        if (text.size() - i < 3) return 0;  // two hex digits after the x
        const int high = hex_digit(text[i + 1]);
        const int low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0) return 0;
        plain += static_cast<char>(high << 4 | low);
        // Leaves i on the second digit; the loop's own step then moves past it.
        i += 2;
        break;
      }
      default: return 0;
    }
  }
  return 1;
}
