// A strict JSON reader for the tests (RFC 8259): one value, with nothing
// but whitespace around it; numbers, strings and escapes exactly as the
// grammar has them; raw text well-formed UTF-8; a \u escape of a UTF-16
// surrogate only as one of a pair. Stricter than the RFC in one way: an
// object may not give a key twice. It shares no code with the probe's
// writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fixture {

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;  // a string's value (UTF-8), or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in the order written
  bool operator==(const JsonValue&) const = default;
};

struct JsonReading {
  std::optional<JsonValue> value;  // none when the text is not JSON
  std::string error;               // what was wrong, and at which byte
};

JsonReading read_json(std::string_view text);

// The member `key` of an object, or null when it has none (or is no object).
const JsonValue* json_member(const JsonValue& object, std::string_view key);

// A number written as a whole number (no fraction, no exponent) that fits
// 64 bits.
std::optional<std::int64_t> json_integer(const JsonValue& value);

// "null", "boolean", "integer" (a number json_integer reads), "number",
// "string", "array" or "object".
std::string json_type(const JsonValue& value);

}  // namespace fixture
