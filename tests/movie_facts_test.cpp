// The list of a movie's facts as any sink meets it, not only the probe's
// JSON: every object closes, every member has one key and one value, no
// key comes twice in one object (a dict would keep only the last), the
// frames' entries are all there, and a sink that stops or a run of digests
// that fails cuts a list short without leaving anything open.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "facts/movie_facts.h"
#include "facts/timing.h"
#include "recovery/salvage.h"
#include "support/load.h"

using namespace fixture;

namespace {

// Records what the list writes and checks its shape as it comes.
struct RecordingSink final : FactSink {
  struct Event {
    std::string what;  // "{", "}", "[", "]", "key NAME", "value"
    std::size_t depth = 0;
  };
  struct Level {
    bool keyed = false;
    std::set<std::string> keys;
  };

  void value() {
    ++values;
    events.push_back({"value", open.size()});
    if (open.empty()) {
      ++roots;
    } else if (open.back().keyed != after_key) {
      fault = open.back().keyed ? "a member without a key" : "a key in a list";
    }
    after_key = false;
  }
  void begin(bool keyed, const char* mark) {
    value();
    events.back().what = mark;
    open.push_back({keyed, {}});
  }
  void end(bool keyed, const char* mark) {
    if (open.empty() || open.back().keyed != keyed || after_key) fault = std::string("an unmatched ") + mark;
    if (!open.empty()) open.pop_back();
    events.push_back({mark, open.size()});
  }

  void begin_object(FactLayout) override { begin(true, "{"); }
  void end_object() override { end(true, "}"); }
  void begin_list(FactLayout) override { begin(false, "["); }
  void end_list() override { end(false, "]"); }
  void key(std::string_view name) override {
    if (open.empty() || !open.back().keyed || after_key) fault = "a key out of place: " + std::string(name);
    if (!open.empty() && !open.back().keys.insert(std::string(name)).second) fault = "a key twice: " + std::string(name);
    events.push_back({"key " + std::string(name), open.size()});
    after_key = true;
  }
  void integer(std::int64_t) override { value(); }
  void boolean(bool) override { value(); }
  void text(std::string_view) override { value(); }
  void null() override { value(); }
  bool stopped() const override { return values >= stop_after; }

  // One object, closed, and nothing out of place.
  void expect_whole() const {
    EXPECT_EQ(fault, "");
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(roots, 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().what, "{");
  }

  // The elements of the outermost object's list `name`; -1 when the
  // member is not there or is not a list.
  int entries_of(const std::string& name) const {
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      if (events[i].what != "key " + name || events[i].depth != 1) continue;
      if (events[i + 1].what != "[") return -1;
      int entries = 0;
      for (std::size_t j = i + 2; j < events.size() && events[j].depth > 1; ++j) {
        if (events[j].depth == 2 && events[j].what != "]" && events[j].what != "}") ++entries;
      }
      return entries;
    }
    return -1;
  }
  // Whether the outermost object's member `name` is null.
  bool is_null(const std::string& name) const {
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      if (events[i].what == "key " + name && events[i].depth == 1) return events[i + 1].what == "value";
    }
    return false;
  }

  std::vector<Event> events;
  std::vector<Level> open;
  bool after_key = false;
  int roots = 0;
  std::int64_t values = 0;
  std::int64_t stop_after = std::int64_t{1} << 40;
  std::string fault;
};

// Digests of frames counted out, for the list to write: `made` frames,
// then the end, or no memory when `memory_for` frames have been made.
struct CountedDigests final : FrameDigestRun {
  bool start() override { return can_start; }
  Step next(std::int64_t& frame, FrameDigests& digests) override {
    if (made == frames) return Step::ended;
    if (made == memory_for) return Step::short_of_memory;
    frame = ++made;
    digests.md5 = "md5";
    digests.sha256 = "sha256";
    return Step::made;
  }
  bool can_start = true;
  std::int64_t frames = 0;
  std::int64_t memory_for = -1;
  std::int64_t made = 0;
};

// A movie of 12 frames: two deltas, played back and forth by its ANSQ.
Bytes twelve_frames() {
  std::vector<std::pair<int, int>> entries;
  for (int i = 0; i < 10; ++i) entries.push_back({i % 2, 1 + i % 3});
  return movie_of(plain_first_frame(16, 2, 1), {empty_delta(), empty_delta(), ansq_chunk(entries)});
}

MoviePtr loaded(const Bytes& bytes) {
  LoadResult code = LOAD_OK;
  MoviePtr movie = load_bytes(bytes, &code);
  EXPECT_EQ(code, LOAD_OK);
  return movie;
}

TEST(MovieFacts, EveryObjectIsWholeWithEachKeyOnce) {
  const MoviePtr movie = loaded(twelve_frames());
  ASSERT_TRUE(movie);
  const std::int64_t frames = timing_totals(*movie).frames;
  ASSERT_EQ(frames, 12);
  Bytes cut = twelve_frames();
  cut.resize(cut.size() - 20);
  const struct {
    const char* name;
    std::function<void(RecordingSink&)> write;
  } cases[] = {
      {"a loaded movie", [&](RecordingSink& sink) { EXPECT_TRUE(write_movie_facts(sink, "m.anim", *movie, {})); }},
      {"with its frames and digests",
       [&](RecordingSink& sink) {
         CountedDigests digests;
         digests.frames = frames;
         EXPECT_TRUE(write_movie_facts(sink, "m.anim", *movie, {true, &digests}));
         EXPECT_EQ(sink.entries_of("frames_list"), frames);
         EXPECT_EQ(sink.entries_of("checksums"), frames);
       }},
      {"a failed load", [&](RecordingSink& sink) { write_load_failure_facts(sink, "\xff.anim", LOAD_NO_BODY, "none"); }},
      {"a salvage of a cut movie",
       [&](RecordingSink& sink) {
         SalvageReport report;
         const MoviePtr recovered = salvage_movie_bytes(cut, "cut.anim", &report);
         ASSERT_TRUE(recovered);
         CountedDigests digests;
         digests.frames = timing_totals(*recovered).frames;
         EXPECT_TRUE(write_salvage_facts(sink, "cut.anim", recovered.get(), report, {true, &digests}));
         EXPECT_EQ(sink.entries_of("frames_list"), digests.frames);
       }},
      {"a salvage that recovers nothing",
       [&](RecordingSink& sink) {
         SalvageReport report;
         const MoviePtr recovered = salvage_movie_bytes(Bytes{'F', 'O', 'R', 'M'}, "x.anim", &report);
         ASSERT_FALSE(recovered);
         EXPECT_TRUE(write_salvage_facts(sink, "x.anim", nullptr, report, {true, nullptr}));
         EXPECT_EQ(sink.entries_of("frames_list"), -1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    c.write(sink);
    sink.expect_whole();
  }
}

TEST(MovieFacts, ASinkThatStopsCutsTheFramesShortAndClosesEverything) {
  const MoviePtr movie = loaded(twelve_frames());
  ASSERT_TRUE(movie);
  RecordingSink whole;
  write_movie_facts(whole, "m.anim", *movie, {true, nullptr});
  RecordingSink stopping;
  stopping.stop_after = whole.values - 3 * 5;  // a few frames' values short of the end
  write_movie_facts(stopping, "m.anim", *movie, {true, nullptr});
  stopping.expect_whole();
  EXPECT_GT(stopping.entries_of("frames_list"), 0);
  EXPECT_LT(stopping.entries_of("frames_list"), whole.entries_of("frames_list"));
}

TEST(MovieFacts, DigestsThatCannotBeHadSaySoAndLeaveTheObjectWhole) {
  const MoviePtr movie = loaded(twelve_frames());
  ASSERT_TRUE(movie);
  const struct {
    const char* name;
    bool can_start;
    std::int64_t memory_for;
    bool made;
    int entries;  // -1: the member is null
  } cases[] = {
      {"every frame", true, -1, true, 12},
      {"no images for the run", false, -1, false, -1},
      {"no memory after two frames", true, 2, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountedDigests digests;
    digests.frames = 12;
    digests.can_start = c.can_start;
    digests.memory_for = c.memory_for;
    RecordingSink sink;
    EXPECT_EQ(write_movie_facts(sink, "m.anim", *movie, {false, &digests}), c.made);
    sink.expect_whole();
    EXPECT_EQ(sink.entries_of("checksums"), c.entries);
    EXPECT_EQ(sink.is_null("checksums"), c.entries < 0);
  }
}

}  // namespace
