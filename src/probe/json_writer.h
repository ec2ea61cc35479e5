// A JSON writer that writes as it goes, so that an array of a hundred
// million frames needs no more memory than one of them.
//
// Objects and arrays are laid out either one member per line, indented by
// two spaces a level, or on one line; a value is written after its key
// (in an object) or in its turn (in an array). Strings are written as
// UTF-8: a byte that is not part of a well-formed UTF-8 sequence is
// written as U+FFFD (\ufffd), so that the output is valid JSON whatever
// bytes a name holds; '"', '\' and the control characters are escaped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

enum class JsonLayout { lines, one_line };

struct JsonLevel {
  JsonLayout layout = JsonLayout::lines;
  bool empty = true;  // no member or element written yet
};

// The text is gathered in `pending` and handed to `out` some 64 KiB at a
// time, and the rest by end_document; a failed write shows in
// ferror(out) from the hand-over that met it.
struct JsonWriter {
  std::FILE* out = nullptr;
  std::vector<JsonLevel> levels;  // the objects and arrays open, outermost first
  bool after_key = false;         // a key was written, its value comes next
  std::string pending;            // written, not yet handed to `out`
};

void begin_object(JsonWriter& json, JsonLayout layout);
void end_object(JsonWriter& json);
void begin_array(JsonWriter& json, JsonLayout layout);
void end_array(JsonWriter& json);

// The key of the next member of the innermost object.
void write_key(JsonWriter& json, std::string_view key);

void write_string(JsonWriter& json, std::string_view text);
void write_integer(JsonWriter& json, std::int64_t value);
void write_boolean(JsonWriter& json, bool value);
void write_null(JsonWriter& json);

// The whole output ends with a line end; everything is handed to `out`.
void end_document(JsonWriter& json);
