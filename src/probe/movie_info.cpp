// The probe's object of a movie (movie_info.h): the core's list of facts
// written through the streaming JSON writer, and the frame run that gives
// the list its digests.
#include "probe/movie_info.h"

#include <cstdio>
#include <optional>

#include "facts/fact_sink.h"
#include "facts/movie_facts.h"
#include "frames/frame_cursor.h"
#include "output/digests.h"
#include "platform/allocation.h"

namespace {

JsonLayout json_layout(FactLayout layout) {
  return layout == FactLayout::one_line ? JsonLayout::one_line : JsonLayout::lines;
}

// The list's members as JSON, written as they come; a failed write stops
// the sink, so that a long list ends early.
struct JsonFactSink final : FactSink {
  explicit JsonFactSink(JsonWriter& writer) : json(writer) {}

  void begin_object(FactLayout layout) override { ::begin_object(json, json_layout(layout)); }
  void end_object() override { ::end_object(json); }
  void begin_list(FactLayout layout) override { begin_array(json, json_layout(layout)); }
  void end_list() override { end_array(json); }
  void key(std::string_view name) override { write_key(json, name); }
  void integer(std::int64_t value) override { write_integer(json, value); }
  void boolean(bool value) override { write_boolean(json, value); }
  void text(std::string_view bytes) override { write_string(json, bytes); }
  void null() override { write_null(json); }
  bool stopped() const override { return std::ferror(json.out) != 0; }

  JsonWriter& json;
};

// Every frame's digests from the core's frame run, one frame made at a
// time.
struct CursorDigestRun final : FrameDigestRun {
  explicit CursorDigestRun(Movie& shown) : movie(shown) {}

  bool start() override {
    bool started = false;
    return platform::try_allocating([&] { started = start_frame_cursor(movie, run) != 0; }) && started;
  }

  Step next(std::int64_t& frame, FrameDigests& digests) override {
    if (!next_frame(run)) return Step::ended;
    if (!platform::try_allocating([&] { digests = frame_digests(*run.shown, movie.bmhd.w, movie.bmhd.h); })) {
      return Step::short_of_memory;
    }
    frame = run.frame;
    return Step::made;
  }

  Movie& movie;
  FrameCursor run;
};

}  // namespace

bool write_movie_info(JsonWriter& json, const std::string& name, Movie& movie, const InfoParts& parts) {
  JsonFactSink sink(json);
  CursorDigestRun digests(movie);
  const bool made = write_movie_facts(sink, name, movie, {parts.list_frames, parts.checksums ? &digests : nullptr});
  end_document(json);
  return made;
}

void write_load_failure(JsonWriter& json, const std::string& name, LoadResult code, const std::string& detail) {
  JsonFactSink sink(json);
  write_load_failure_facts(sink, name, code, detail);
  end_document(json);
}

bool write_salvage_info(JsonWriter& json, const std::string& name, Movie* movie, const SalvageReport& report,
                        const InfoParts& parts) {
  JsonFactSink sink(json);
  std::optional<CursorDigestRun> digests;
  if (movie != nullptr && parts.checksums) digests.emplace(*movie);
  const bool made =
      write_salvage_facts(sink, name, movie, report, {parts.list_frames, digests ? &*digests : nullptr});
  end_document(json);
  return made;
}
