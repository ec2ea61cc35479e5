#include "support/json.h"

#include <charconv>

namespace fixture {

namespace {

constexpr int kDeepest = 64;

struct Reader {
  std::string_view text;
  std::size_t at = 0;
  std::string error;

  bool fail(const std::string& what) {
    if (error.empty()) error = what + " at byte " + std::to_string(at);
    return false;
  }
  bool done() const { return at >= text.size(); }
  char peek() const { return done() ? '\0' : text[at]; }
};

void skip_space(Reader& r) {
  while (!r.done() && (r.peek() == ' ' || r.peek() == '\t' || r.peek() == '\n' || r.peek() == '\r')) ++r.at;
}

bool read_word(Reader& r, std::string_view word) {
  if (r.text.substr(r.at, word.size()) != word) return r.fail("not a value");
  r.at += word.size();
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// number = [ "-" ] int [ frac ] [ exp ]; int = "0" / digit1-9 *digit
bool read_number(Reader& r, JsonValue& value) {
  const std::size_t start = r.at;
  if (r.peek() == '-') ++r.at;
  if (r.peek() == '0') {
    ++r.at;
  } else if (is_digit(r.peek())) {
    while (is_digit(r.peek())) ++r.at;
  } else {
    return r.fail("a number without digits");
  }
  if (r.peek() == '.') {
    ++r.at;
    if (!is_digit(r.peek())) return r.fail("a fraction without digits");
    while (is_digit(r.peek())) ++r.at;
  }
  if (r.peek() == 'e' || r.peek() == 'E') {
    ++r.at;
    if (r.peek() == '+' || r.peek() == '-') ++r.at;
    if (!is_digit(r.peek())) return r.fail("an exponent without digits");
    while (is_digit(r.peek())) ++r.at;
  }
  value.kind = JsonValue::Kind::number;
  value.text = std::string(r.text.substr(start, r.at - start));
  return true;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool read_hex4(Reader& r, std::uint32_t& code) {
  if (r.text.size() - r.at < 4) return r.fail("a short \\u escape");
  code = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = r.text[r.at++];
    code <<= 4;
    if (is_digit(c)) {
      code |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      code |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      code |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return r.fail("a \\u escape that is not hex");
    }
  }
  return true;
}

// A \u escape, or a pair of them for a character past U+FFFF.
bool read_unicode_escape(Reader& r, std::string& out) {
  std::uint32_t code = 0;
  if (!read_hex4(r, code)) return false;
  if (code >= 0xDC00 && code <= 0xDFFF) return r.fail("a low surrogate alone");
  if (code >= 0xD800 && code <= 0xDBFF) {
    std::uint32_t low = 0;
    if (r.text.substr(r.at, 2) != "\\u") return r.fail("a high surrogate alone");
    r.at += 2;
    if (!read_hex4(r, low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return r.fail("a high surrogate alone");
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, code);
  return true;
}

// One UTF-8 character of raw text, well-formed as the Unicode standard's
// table of byte sequences has it.
bool read_raw_character(Reader& r, std::string& out) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(r.text[r.at + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 1;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return r.fail("a byte that begins no UTF-8 character");
  }
  if (r.text.size() - r.at < length) return r.fail("a UTF-8 character cut short");
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (byte(i) < lo || byte(i) > hi) return r.fail("a malformed UTF-8 character");
  }
  out.append(r.text.substr(r.at, length));
  r.at += length;
  return true;
}

bool read_string(Reader& r, std::string& out) {
  ++r.at;  // the opening quote
  out.clear();
  for (;;) {
    if (r.done()) return r.fail("a string without its closing quote");
    const char c = r.peek();
    if (c == '"') {
      ++r.at;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20) return r.fail("a control character in a string");
    if (c != '\\') {
      if (!read_raw_character(r, out)) return false;
      continue;
    }
    ++r.at;
    if (r.done()) return r.fail("an escape cut short");
    const char e = r.text[r.at++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':
        if (!read_unicode_escape(r, out)) return false;
        break;
      default: return r.fail("an unknown escape");
    }
  }
}

bool read_value(Reader& r, JsonValue& value, int depth);

bool read_array(Reader& r, JsonValue& value, int depth) {
  ++r.at;
  value.kind = JsonValue::Kind::array;
  skip_space(r);
  if (r.peek() == ']') {
    ++r.at;
    return true;
  }
  for (;;) {
    JsonValue item;
    if (!read_value(r, item, depth + 1)) return false;
    value.items.push_back(std::move(item));
    skip_space(r);
    if (r.peek() == ']') {
      ++r.at;
      return true;
    }
    if (r.peek() != ',') return r.fail("an array element not followed by , or ]");
    ++r.at;
  }
}

bool read_object(Reader& r, JsonValue& value, int depth) {
  ++r.at;
  value.kind = JsonValue::Kind::object;
  skip_space(r);
  if (r.peek() == '}') {
    ++r.at;
    return true;
  }
  for (;;) {
    skip_space(r);
    if (r.peek() != '"') return r.fail("an object key that is not a string");
    std::string key;
    if (!read_string(r, key)) return false;
    if (json_member(value, key) != nullptr) return r.fail("the key \"" + key + "\" given twice");
    skip_space(r);
    if (r.peek() != ':') return r.fail("a key not followed by :");
    ++r.at;
    JsonValue member;
    if (!read_value(r, member, depth + 1)) return false;
    value.members.emplace_back(std::move(key), std::move(member));
    skip_space(r);
    if (r.peek() == '}') {
      ++r.at;
      return true;
    }
    if (r.peek() != ',') return r.fail("an object member not followed by , or }");
    ++r.at;
  }
}

bool read_value(Reader& r, JsonValue& value, int depth) {
  if (depth > kDeepest) return r.fail("nesting too deep");
  skip_space(r);
  switch (r.peek()) {
    case '{': return read_object(r, value, depth);
    case '[': return read_array(r, value, depth);
    case '"': value.kind = JsonValue::Kind::string; return read_string(r, value.text);
    case 't': value.kind = JsonValue::Kind::boolean; value.boolean = true; return read_word(r, "true");
    case 'f': value.kind = JsonValue::Kind::boolean; value.boolean = false; return read_word(r, "false");
    case 'n': value.kind = JsonValue::Kind::null; return read_word(r, "null");
    default: return read_number(r, value);
  }
}

}  // namespace

JsonReading read_json(std::string_view text) {
  Reader r{text, 0, ""};
  JsonValue value;
  if (!read_value(r, value, 0)) return {std::nullopt, r.error};
  skip_space(r);
  if (!r.done()) {
    r.fail("text after the value");
    return {std::nullopt, r.error};
  }
  return {std::move(value), ""};
}

const JsonValue* json_member(const JsonValue& object, std::string_view key) {
  for (const auto& [name, value] : object.members) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<std::int64_t> json_integer(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::number) return std::nullopt;
  if (value.text.find_first_of(".eE") != std::string::npos) return std::nullopt;
  std::int64_t n = 0;
  const char* end = value.text.data() + value.text.size();
  const auto [stop, error] = std::from_chars(value.text.data(), end, n);
  if (error != std::errc() || stop != end) return std::nullopt;
  return n;
}

std::string json_type(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::null: return "null";
    case JsonValue::Kind::boolean: return "boolean";
    case JsonValue::Kind::number: return json_integer(value) ? "integer" : "number";
    case JsonValue::Kind::string: return "string";
    case JsonValue::Kind::array: return "array";
    case JsonValue::Kind::object: return "object";
  }
  return "null";
}

}  // namespace fixture
