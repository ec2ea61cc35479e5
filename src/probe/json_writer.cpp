// The streaming JSON writer (json_writer.h).
#include "probe/json_writer.h"

#include "facts/catalogue.h"

namespace {

void put_text(JsonWriter& json, std::string_view text) { std::fwrite(text.data(), 1, text.size(), json.out); }

void put_indent(JsonWriter& json, std::size_t depth) {
  std::fputc('\n', json.out);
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
  if (!level.empty) std::fputc(',', json.out);
  if (level.layout == JsonLayout::lines) {
    put_indent(json, json.levels.size());
  } else if (!level.empty) {
    std::fputc(' ', json.out);
  }
  level.empty = false;
}

void open_level(JsonWriter& json, char bracket, JsonLayout layout) {
  begin_item(json);
  std::fputc(bracket, json.out);
  json.levels.push_back({layout, true});
}

void close_level(JsonWriter& json, char bracket) {
  const JsonLevel level = json.levels.back();
  json.levels.pop_back();
  if (level.layout == JsonLayout::lines && !level.empty) put_indent(json, json.levels.size());
  std::fputc(bracket, json.out);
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
    default: std::fprintf(json.out, "\\u%04x", unsigned{byte}); return;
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
  std::fputc('"', json.out);
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) {
      put_text(json, "\\ufffd");
      at += 1;
    } else if (byte < 0x20 || byte == '"' || byte == '\\') {
      put_escaped(json, byte);
      at += 1;
    } else {
      put_text(json, text.substr(at, length));
      at += length;
    }
  }
  std::fputc('"', json.out);
}

void write_integer(JsonWriter& json, std::int64_t value) {
  begin_item(json);
  std::fprintf(json.out, "%lld", static_cast<long long>(value));
}

void write_boolean(JsonWriter& json, bool value) {
  begin_item(json);
  put_text(json, value ? "true" : "false");
}

void write_null(JsonWriter& json) {
  begin_item(json);
  put_text(json, "null");
}

void end_document(JsonWriter& json) { std::fputc('\n', json.out); }
