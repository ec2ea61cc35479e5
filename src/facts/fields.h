// A field of a line of text, escaped so that any bytes stay on their
// line: what the folder converter's results.tsv and records hold, and the
// film maker's result. The backslash as \\, tab, line feed and carriage
// return as \t, \n and \r, every other control character (below 0x20,
// and 0x7F) as \xNN; every other byte as it is.
#pragma once

#include <string>

std::string escape_field(const std::string& text);

// The escape undone; 0 when `text` holds an escape escape_field never
// writes.
int unescape_field(const std::string& text, std::string& plain);
