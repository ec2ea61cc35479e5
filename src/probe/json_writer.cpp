// The streaming JSON writer (json_writer.h).
#include "probe/json_writer.h"

#include <charconv>

#include "facts/catalogue.h"

namespace {

constexpr std::size_t kHandOver = 1 << 16;

void hand_over(JsonWriter& json) {
  std::fwrite(json.pending.data(), 1, json.pending.size(), json.out);
  json.pending.clear();
}

void put_text(JsonWriter& json, std::string_view text) {
  json.pending += text;
  if (json.pending.size() >= kHandOver) hand_over(json);
}

void put_char(JsonWriter& json, char c) {
  json.pending += c;
  if (json.pending.size() >= kHandOver) hand_over(json);
}

void put_indent(JsonWriter& json, std::size_t depth) {
  put_char(json, '\n');
  for (std::size_t i = 0; i < depth; ++i) put_text(json, "  ");
}

// What comes before a key, or before a value that has none: the comma
// after the member before it, and the line or space that sets it apart.
void begin_item(JsonWriter& json) {
  if (json.after_key) {
    json.after_key = false;
    return;
  }
  if (json.levels.empty()) return;
  JsonLevel& level = json.levels.back();
  if (!level.empty) put_char(json, ',');
  if (level.layout == JsonLayout::lines) {
    put_indent(json, json.levels.size());
  } else if (!level.empty) {
    put_char(json, ' ');
  }
  level.empty = false;
}

void open_level(JsonWriter& json, char bracket, JsonLayout layout) {
  begin_item(json);
  put_char(json, bracket);
  json.levels.push_back({layout, true});
}

void close_level(JsonWriter& json, char bracket) {
  const JsonLevel level = json.levels.back();
  json.levels.pop_back();
  if (level.layout == JsonLayout::lines && !level.empty) put_indent(json, json.levels.size());
  put_char(json, bracket);
}

void put_escaped(JsonWriter& json, std::uint8_t byte) {
  switch (byte) {
    case '"': put_text(json, "\\\""); return;
    case '\\': put_text(json, "\\\\"); return;
    case '\b': put_text(json, "\\b"); return;
    case '\f': put_text(json, "\\f"); return;
    case '\n': put_text(json, "\\n"); return;
    case '\r': put_text(json, "\\r"); return;
    case '\t': put_text(json, "\\t"); return;
    default: {
      const char hex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 15]};
      put_text(json, std::string_view(escape, sizeof escape));
      return;
    }
  }
}

}  // namespace

void begin_object(JsonWriter& json, JsonLayout layout) { open_level(json, '{', layout); }
void end_object(JsonWriter& json) { close_level(json, '}'); }
void begin_array(JsonWriter& json, JsonLayout layout) { open_level(json, '[', layout); }
void end_array(JsonWriter& json) { close_level(json, ']'); }

void write_key(JsonWriter& json, std::string_view key) {
  write_string(json, key);
  put_text(json, ": ");
  json.after_key = true;
}

void write_string(JsonWriter& json, std::string_view text) {
  begin_item(json);
  put_char(json, '"');
  // The bytes that stand as they are go out a run at a time: a frames
  // list of a hundred million lines writes its keys that way.
  std::size_t run = 0;  // where the bytes not yet written begin
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    const std::size_t length = byte >= 0x20 && byte < 0x80 ? 1 : utf8_sequence_length(text, at);
    if (length != 0 && byte >= 0x20 && byte != '"' && byte != '\\') {
      at += length;
      continue;
    }
    put_text(json, text.substr(run, at - run));
    if (length == 0) {
      put_text(json, "\\ufffd");
    } else {
      put_escaped(json, byte);
    }
    at += 1;
    run = at;
  }
  put_text(json, text.substr(run));
  put_char(json, '"');
}

void write_integer(JsonWriter& json, std::int64_t value) {
  begin_item(json);
  char digits[24];
  const std::to_chars_result made = std::to_chars(digits, digits + sizeof digits, value);
  put_text(json, std::string_view(digits, static_cast<std::size_t>(made.ptr - digits)));
}

void write_boolean(JsonWriter& json, bool value) {
  begin_item(json);
  put_text(json, value ? "true" : "false");
}

void write_null(JsonWriter& json) {
  begin_item(json);
  put_text(json, "null");
}

void end_document(JsonWriter& json) {
  put_char(json, '\n');
  hand_over(json);
}
