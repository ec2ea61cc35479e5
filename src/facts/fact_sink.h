// Where a movie's facts are written: a plain interface that the list of
// fields (movie_facts.h) writes to, member by member, and that each face
// implements in its own form (the probe as JSON, the Python module as
// dicts and lists).
//
// An object holds keyed members: key() names the next one, and the value
// follows. A list holds values in their turn. Text is given as the bytes
// the core has; a sink that needs well-formed UTF-8 puts U+FFFD for each
// byte that begins no well-formed sequence (facts/catalogue.h). The layout
// is a hint for a sink that writes text: an object or a list of a few
// short values reads best on one line, the rest one member a line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class FactLayout { lines, one_line };

struct FactSink {
  virtual ~FactSink() = default;

  virtual void begin_object(FactLayout layout) = 0;
  virtual void end_object() = 0;
  virtual void begin_list(FactLayout layout) = 0;
  virtual void end_list() = 0;

  virtual void key(std::string_view name) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void boolean(bool value) = 0;
  virtual void text(std::string_view bytes) = 0;
  virtual void null() = 0;

  // True once the sink can take no more (a write failed): the lists that
  // grow with the movie stop early, and the objects are still closed.
  virtual bool stopped() const { return false; }
};

// An integer, or null when there is none.
inline void optional_integer(FactSink& sink, std::optional<std::int64_t> value) {
  if (value) {
    sink.integer(*value);
  } else {
    sink.null();
  }
}
