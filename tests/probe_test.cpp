// The probe as a script meets it: its object read by a strict JSON reader
// and held to the fields its manual page lists (their names, order and
// types, read from docs/animj-frames-info.1, so that the page and the
// program cannot drift apart); its status; its figures against the
// converter's own summary, listing and reasons for the same file, and
// against expectations worked out here for movies built in code and for
// the screens of tests/pixel-shape-cases.tsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <numeric>
#include <regex>
#include <sstream>

#include "support/case_tables.h"
#include "support/frames.h"
#include "support/json.h"
#include "support/load.h"
#include "support/process.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

const std::string kProbe = ANIMJ_PROBE;
const std::string kProgram = ANIMJ_PROGRAM;
const std::string kSalvage = ANIMJ_SALVAGE;
const std::filesystem::path kSource = ANIMJ_SOURCE_DIR;

// The sanitizer's own memory dwarfs the probe's.
constexpr long kSmallRunKb = kAddressSanitizer ? 160 * 1024 : 32 * 1024;

// ---- The manual page's fields -------------------------------------------------

struct PageField {
  std::string name;                // "width", "pixel_aspect.x"
  std::vector<std::string> types;  // "integer or null": integer, null
};

struct PageFields {
  std::vector<PageField> every, loaded, with_frames, frame, failed, salvage, with_checksums;
  // The fields of each element of an array, by the array's name, from the
  // parts headed "Each ... of NAME"; an array without one holds strings or
  // integers.
  std::map<std::string, std::vector<PageField>> elements;
};

// Each field of the OUTPUT section is a ".TP" paragraph headed
// `.BR name " (type)"`, under the subsection of the objects it is in.
PageFields page_fields() {
  std::istringstream page(read_text_file((kSource / "docs/animj-frames-info.1").string()));
  const std::regex heading(R"re(^\.BR ([a-z0-9_.]+) " \(([a-z ]+)\)"$)re");
  const std::regex each(R"re(^\.SS "Each [a-z]+ of ([a-z_.]+)"$)re");
  const std::map<std::string, std::vector<PageField> PageFields::*> parts = {
      {".SS \"In every object\"", &PageFields::every},
      {".SS \"A movie that loaded\"", &PageFields::loaded},
      {".SS \"With \\-\\-frames\"", &PageFields::with_frames},
      {".SS \"Each frame of frames_list\"", &PageFields::frame},
      {".SS \"With \\-\\-checksums\"", &PageFields::with_checksums},
      {".SS \"A movie that did not load\"", &PageFields::failed},
      {".SS \"With \\-\\-salvage\"", &PageFields::salvage},
  };
  PageFields fields;
  std::vector<PageField>* part = nullptr;
  std::string line, previous;
  while (std::getline(page, line)) {
    if (line.rfind(".SS ", 0) == 0 || line.rfind(".SH ", 0) == 0) {
      const auto found = parts.find(line);
      part = found == parts.end() ? nullptr : &(fields.*(found->second));
      std::smatch array;
      if (part == nullptr && std::regex_match(line, array, each)) part = &fields.elements[array[1]];
    }
    std::smatch match;
    if (part != nullptr && previous == ".TP" && std::regex_match(line, match, heading)) {
      PageField field{match[1], {}};
      std::string types = match[2];
      for (std::size_t at; (at = types.find(" or ")) != std::string::npos; types.erase(0, at + 4)) {
        field.types.push_back(types.substr(0, at));
      }
      field.types.push_back(types);
      part->push_back(field);
    }
    previous = line;
  }
  fields.elements["frames_list"] = fields.frame;
  return fields;
}

const PageFields& the_page() {
  static const PageFields fields = page_fields();
  return fields;
}

std::vector<PageField> operator+(std::vector<PageField> a, const std::vector<PageField>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `object` has the fields of `fields` directly under `prefix` ("" or
// "pixel_aspect."), in their order, each of its type; an object's members
// are the fields under its name, an array's elements the frames'.
void expect_page_fields(const JsonValue& object, const std::vector<PageField>& fields, const std::string& prefix) {
  ASSERT_EQ(json_type(object), "object") << prefix;
  std::vector<const PageField*> level;
  for (const PageField& f : fields) {
    if (f.name.rfind(prefix, 0) == 0 && f.name.find('.', prefix.size()) == std::string::npos) level.push_back(&f);
  }
  std::vector<std::string> want, have;
  for (const PageField* f : level) want.push_back(f->name.substr(prefix.size()));
  for (const auto& [key, value] : object.members) have.push_back(key);
  ASSERT_EQ(have, want) << "the fields under \"" << prefix << "\"";
  for (std::size_t i = 0; i < level.size(); ++i) {
    const JsonValue& value = object.members[i].second;
    const std::string type = json_type(value);
    const auto& types = level[i]->types;
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << level[i]->name << " is a " << type;
    if (type == "object") expect_page_fields(value, fields, level[i]->name + ".");
    if (type == "array") {
      const auto part = the_page().elements.find(level[i]->name);
      for (const JsonValue& item : value.items) {
        if (part != the_page().elements.end()) {
          expect_page_fields(item, part->second, "");
        } else {
          // deltas_lost's items are integers, palette's strings.
          EXPECT_TRUE(json_type(item) == "string" || json_type(item) == "integer") << level[i]->name;
        }
      }
    }
  }
}

// ---- Runs ---------------------------------------------------------------------

struct ProbeRun {
  RunResult run;
  JsonValue json;
};

ProbeRun run_probe(const std::vector<std::string>& args, const Limits& limits = {}) {
  ProbeRun probe{run_program(kProbe, args, "", limits), {}};
  const JsonReading reading = read_json(probe.run.output);
  EXPECT_TRUE(reading.value) << reading.error << "\n" << probe.run.output.substr(0, 2000);
  if (reading.value) probe.json = *reading.value;
  return probe;
}

const JsonValue& field(const JsonValue& object, const std::string& key) {
  static const JsonValue missing;
  const JsonValue* value = json_member(object, key);
  if (value == nullptr) ADD_FAILURE() << "no field " << key;
  return value != nullptr ? *value : missing;
}

std::int64_t integer(const JsonValue& object, const std::string& key) {
  const std::optional<std::int64_t> n = json_integer(field(object, key));
  if (!n) ADD_FAILURE() << key << " is not an integer";
  return n.value_or(-1);
}

bool boolean(const JsonValue& object, const std::string& key) { return field(object, key).boolean; }
std::string text(const JsonValue& object, const std::string& key) { return field(object, key).text; }

// round(ticks * 1000000 / rate), half up, by quotient and remainder.
std::int64_t microseconds(std::int64_t ticks, std::int64_t rate) {
  const std::int64_t q = ticks * 1000000 / rate, r = ticks * 1000000 % rate;
  return q + (2 * r >= rate ? 1 : 0);
}

// The object of a probe run with --frames: the page's fields, the status
// that goes with `loaded`, and figures that agree with each other: the
// frames listed one by one, their starts adding up to the total.
void expect_sound_object(const ProbeRun& probe, const std::string& name) {
  const JsonValue& info = probe.json;
  EXPECT_EQ(probe.run.errors, "");
  EXPECT_EQ(integer(info, "animj_frames_info"), 1);
  EXPECT_EQ(text(info, "name"), name);
  const bool loaded = boolean(info, "loaded");
  EXPECT_EQ(probe.run.exit_status, loaded ? 0 : 1);
  const PageFields& page = the_page();
  expect_page_fields(info, loaded ? page.every + page.loaded + page.with_frames : page.every + page.failed, "");
  if (!loaded) return;

  const std::vector<JsonValue>& list = field(info, "frames_list").items;
  const std::int64_t frames = integer(info, "frames");
  const std::int64_t held = integer(info, "sequence_entries_held");
  ASSERT_EQ(static_cast<std::int64_t>(list.size()), frames);
  EXPECT_LE(held, frames - 2);
  std::int64_t start = 0;
  for (std::int64_t k = 1; k <= frames; ++k) {
    const JsonValue& frame = list[static_cast<std::size_t>(k - 1)];
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_EQ(integer(frame, "frame"), k);
    const std::int64_t duration = integer(frame, "duration");
    if (k == 1) {
      EXPECT_EQ(json_type(field(frame, "delta")), "null");
    }
    if (k == 2) {
      EXPECT_EQ(integer(frame, "delta"), 0);
    }
    if (k <= 2) {
      EXPECT_EQ(duration, 2);
    }
    if (k > held + 2) {
      EXPECT_EQ(integer(frame, "delta"), 0);
      EXPECT_EQ(duration, 0);
    }
    EXPECT_EQ(integer(frame, "shown_ticks"), std::max<std::int64_t>(duration, 1));
    EXPECT_EQ(integer(frame, "start_tick"), start);
    start += integer(frame, "shown_ticks");
  }
  const std::int64_t total = integer(info, "total_ticks");
  EXPECT_EQ(total, start);
  EXPECT_EQ(integer(info, "duration_microseconds"), microseconds(total, integer(info, "tick_rate")));
  EXPECT_EQ(boolean(info, "timing_fits"), total <= 2147483647);
  const JsonValue& aspect = field(info, "pixel_aspect");
  EXPECT_EQ(std::gcd(integer(aspect, "x"), integer(aspect, "y")), 1);
}

// The converter's first words on the same file (the answer no): its
// summary for a movie that loads, with the probe's size, planes, mode,
// deltas and frames; its four lines, with the probe's reason, for one that
// does not. `reasons` gathers each code's reason, which must be one.
void expect_converter_agrees(const TempDir& dir, const std::string& path, const JsonValue& info,
                             std::map<std::int64_t, std::string>& reasons) {
  const RunResult converter = run_program(kProgram, {path, dir.file("frames")}, "n\n");
  if (boolean(info, "loaded")) {
    std::string size = std::to_string(integer(info, "width")) + " x " + std::to_string(integer(info, "height")) +
                       ", " + std::to_string(integer(info, "planes")) + " planes, " + text(info, "mode") + " ";
    if (boolean(info, "interlaced")) size += "interlaced";
    EXPECT_EQ(converter.output, summary_text(size, integer(info, "deltas"), integer(info, "frames")));
    EXPECT_EQ(converter.exit_status, 0);
    return;
  }
  const std::int64_t code = integer(info, "load_code");
  EXPECT_GE(code, 100);
  EXPECT_LE(code, 110);
  EXPECT_EQ(converter.output, load_failure_text(path, text(info, "reason") + "\n"));
  EXPECT_EQ(converter.exit_status, 1);
  EXPECT_EQ(text(info, "detail").find('\n'), std::string::npos);
  const auto known = reasons.emplace(code, text(info, "reason")).first;
  EXPECT_EQ(known->second, text(info, "reason")) << "code " << code;
}

// The converter's listing, line by line as the frames_list gives it:
// frame number, delta (* for the first picture), duration.
void expect_listing_agrees(const std::string& listing, const JsonValue& info) {
  std::istringstream lines(listing);
  std::string frame, delta, duration;
  std::size_t k = 0;
  const std::vector<JsonValue>& list = field(info, "frames_list").items;
  while (lines >> frame >> delta >> duration) {
    ASSERT_LT(k, list.size());
    const JsonValue& item = list[k++];
    SCOPED_TRACE("listing line " + frame);
    EXPECT_EQ(frame, std::to_string(integer(item, "frame")));
    EXPECT_EQ(delta, k == 1 ? "*" : std::to_string(integer(item, "delta")));
    EXPECT_EQ(duration, std::to_string(integer(item, "duration")));
  }
  EXPECT_EQ(k, list.size());
}

// The offset of the ANSQ chunk of a movie built here or an example: its
// last chunk, or the one before an annotation.
std::size_t ansq_offset(const Bytes& movie) {
  const std::string bytes(movie.begin(), movie.end());
  const std::size_t at = bytes.rfind("ANSQ");
  if (at == std::string::npos) std::abort();
  return at;
}

// Two lower-case hexadecimal digits a byte.
std::string hex_of(const std::string& bytes) {
  std::string hex;
  char pair[3];
  for (const char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    hex += pair;
  }
  return hex;
}

// The movie with its ANSQ chunk announcing `entries` entries, whatever it
// holds.
Bytes announcing(Bytes movie, std::uint32_t entries) {
  const std::size_t at = ansq_offset(movie) + 4;
  const std::uint32_t size = 4 * entries;
  for (int i = 0; i < 4; ++i) movie[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return movie;
}

}  // namespace

// ---- The page ---------------------------------------------------------------

TEST(Probe, ThePageListsTheFieldsOfEveryKindOfObject) {
  const PageFields& page = the_page();
  EXPECT_GE(page.every.size(), 3u);
  EXPECT_GE(page.loaded.size(), 15u);
  EXPECT_EQ(page.with_frames.size(), 1u);
  EXPECT_GE(page.frame.size(), 5u);
  EXPECT_GE(page.failed.size(), 3u);
  ASSERT_FALSE(page.every.empty());
  EXPECT_EQ(page.every[0].name, "animj_frames_info");
  EXPECT_EQ(page.with_checksums.size(), 1u);
  for (const char* array : {"frames_list", "checksums", "texts", "warnings"}) {
    EXPECT_GE(page.elements.count(array), 1u) << array;
  }
}

// ---- The examples, the fuzz seeds and their damaged copies --------------------

TEST(Probe, EverySampleAndItsCutsAgreeWithTheConverterAndThePage) {
  std::map<std::int64_t, std::string> reasons;
  int loaded = 0, failed = 0;
  for (const auto& [name, bytes] : sample_movies(kSource)) {
    std::vector<std::size_t> sizes = {bytes.size(), 0, 12, 40, bytes.size() / 4, bytes.size() / 2,
                                      bytes.size() - 5, bytes.size() - 1};
    for (const std::size_t size : sizes) {
      if (size > bytes.size()) continue;
      SCOPED_TRACE(name + " cut to " + std::to_string(size) + " bytes");
      TempDir dir;
      const std::string path = dir.file(name);
      write_file(path, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)));
      const ProbeRun probe = run_probe({"--frames", path});
      expect_sound_object(probe, path);
      expect_converter_agrees(dir, path, probe.json, reasons);
      (boolean(probe.json, "loaded") ? loaded : failed) += 1;
      if (size != bytes.size()) continue;

      // The whole movie: its listing, and the same object without the
      // frames.
      ASSERT_TRUE(boolean(probe.json, "loaded"));
      const RunResult converted = run_program(kProgram, {path, dir.file("frames")}, "y\n");
      ASSERT_EQ(converted.exit_status, 0);
      expect_listing_agrees(read_text_file(dir.file("frames_ansq.txt")), probe.json);
      const ProbeRun plain = run_probe({path});
      EXPECT_EQ(plain.run.exit_status, 0);
      JsonValue without_list = probe.json;
      without_list.members.pop_back();
      EXPECT_TRUE(plain.json == without_list) << plain.run.output;
    }
  }
  // Both kinds of object, and several reasons, were seen.
  EXPECT_GT(loaded, 24);
  EXPECT_GT(failed, 24);
  EXPECT_GE(reasons.size(), 4u);
}

// What --salvage gives for every sample and its cuts: the page's fields for
// each kind of object, the status, and the frames the salvage program
// writes, line for line in its listing.
TEST(Probe, TheSalvageOfEverySampleAndItsCutsAgreesWithTheSalvageProgramAndThePage) {
  const PageFields& page = the_page();
  std::vector<PageField> nothing, something;
  for (const PageField& f : page.salvage) {
    if (f.name == "salvage" || f.name == "salvage.recovered" || f.name == "salvage.why_not") nothing.push_back(f);
    if (f.name != "salvage.why_not") something.push_back(f);
  }
  int recovered = 0, lost = 0;
  for (const auto& [name, bytes] : sample_movies(kSource)) {
    for (const std::size_t size : {bytes.size(), std::size_t{30}, bytes.size() / 3, bytes.size() * 2 / 3, bytes.size() - 3}) {
      SCOPED_TRACE(name + " cut to " + std::to_string(size) + " bytes");
      TempDir dir;
      const std::string path = dir.file(name);
      write_file(path, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)));
      const ProbeRun probe = run_probe({"--salvage", "--frames", path});
      const JsonValue& info = probe.json;
      const bool loaded = boolean(info, "loaded");
      const bool got = boolean(field(info, "salvage"), "recovered");
      EXPECT_EQ(probe.run.exit_status, got ? 0 : 1);
      const std::vector<PageField> before = loaded ? page.every : page.every + page.failed;
      expect_page_fields(info, got ? before + something + page.loaded + page.with_frames : before + nothing, "");
      const RunResult salvaged = run_program(kSalvage, {path, dir.file("frames")}, "y\n");
      EXPECT_EQ(salvaged.exit_status, got ? 0 : 1) << salvaged.output;
      if (!got) {
        ++lost;
        EXPECT_NE(salvaged.output.find("Nothing can be recovered"), std::string::npos) << salvaged.output;
        continue;
      }
      ++recovered;
      expect_listing_agrees(read_text_file(dir.file("frames_ansq.txt")), info);
    }
  }
  EXPECT_GT(recovered, 24);
  EXPECT_GT(lost, 0);
}

// ---- Movies built here --------------------------------------------------------

TEST(Probe, MoviesBuiltInCodeGiveTheirOwnFigures) {
  struct Case {
    const char* name;
    MovieSource source;
    const char* mode;
    bool interlaced;
    std::int64_t palette_size;
    std::int64_t rate;
    const char* rate_source;
  };
  std::vector<Case> cases;
  cases.push_back({"one plane, no CAMG", scene_movie(16, 2, 1, 4), "indexed color", false, 2, 60, "page"});
  {
    MovieSource m = scene_movie(40, 7, 3, 9);
    m.camg = 0x00021004;
    m.durations = {3, 0, -2, 32767, -32768, 5, 1};
    cases.push_back({"PAL interlaced, the ends of a duration", m, "indexed color", true, 8, 50, "camg"});
  }
  {
    MovieSource m = scene_movie(64, 4, 6, 3);
    m.frames = {m.frames[0], m.frames[1], m.frames[2], m.frames[0], m.frames[1], m.frames[2], m.frames[0]};
    m.camg = 0x80;
    m.durations = {4, 4, 7, 4, 4};
    cases.push_back({"Extra Halfbright, deltas played again", m, "Extra Halfbright", false, 128, 60, "page"});
  }
  {
    MovieSource m = scene_movie(32, 3, 6, 5);
    m.camg = 0x00011800;
    m.durations = {2, 9, 1};
    m.palette = rainbow_palette(16);
    cases.push_back({"HAM on NTSC", m, "HAM", false, 16, 60, "camg"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MovieParts parts = build_movie(c.source);
    const MovieInTempDir movie(serialize(parts));
    const ProbeRun probe = run_probe({"--frames", movie.path});
    expect_sound_object(probe, movie.path);
    const JsonValue& info = probe.json;
    EXPECT_EQ(integer(info, "width"), c.source.width);
    EXPECT_EQ(integer(info, "height"), c.source.height);
    EXPECT_EQ(integer(info, "planes"), c.source.planes);
    EXPECT_EQ(text(info, "mode"), c.mode);
    EXPECT_EQ(boolean(info, "interlaced"), c.interlaced);
    if (c.source.camg) {
      EXPECT_EQ(integer(info, "view_modes"), *c.source.camg);
    } else {
      EXPECT_EQ(json_type(field(info, "view_modes")), "null");
    }
    EXPECT_EQ(integer(info, "palette_size"), c.palette_size);
    // The fixture writer's header: 10:11 pixels on a 320 x 200 page.
    EXPECT_EQ(integer(field(info, "pixel_aspect"), "x"), 10);
    EXPECT_EQ(integer(field(info, "pixel_aspect"), "y"), 11);
    EXPECT_EQ(text(info, "pixel_aspect_source"), "bmhd");
    EXPECT_EQ(integer(info, "tick_rate"), c.rate);
    EXPECT_EQ(text(info, "tick_rate_source"), c.rate_source);
    EXPECT_EQ(integer(info, "deltas"), static_cast<std::int64_t>(parts.delta_forms.size()));
    EXPECT_EQ(integer(info, "frames"), static_cast<std::int64_t>(c.source.frames.size()));
    EXPECT_EQ(integer(info, "sequence_entries_held"), static_cast<std::int64_t>(parts.sequence.size()));

    // Frames 1 and 2 are 2 ticks each; then each sequence entry's, at
    // least 1.
    std::vector<std::pair<std::int64_t, std::int64_t>> want = {{-1, 2}, {0, 2}};
    for (const auto& [delta, duration] : parts.sequence) want.emplace_back(delta, duration);
    const std::vector<JsonValue>& list = field(info, "frames_list").items;
    ASSERT_EQ(list.size(), want.size());
    std::int64_t start = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      if (i > 0) {
        EXPECT_EQ(integer(list[i], "delta"), want[i].first);
      }
      EXPECT_EQ(integer(list[i], "duration"), want[i].second);
      EXPECT_EQ(integer(list[i], "start_tick"), start);
      start += want[i].second < 1 ? 1 : want[i].second;
    }
    EXPECT_EQ(integer(info, "total_ticks"), start);
    EXPECT_EQ(integer(info, "duration_microseconds"), microseconds(start, c.rate));
  }
}

TEST(Probe, EntriesTheFileDoesNotHold) {
  MovieSource source = scene_movie(16, 2, 2, 6);
  source.durations = {5, 6, 7, 8};
  const Bytes whole = write_movie(source);
  const struct {
    const char* name;
    Bytes bytes;
    std::int64_t frames, held, total;
    std::int64_t last_duration;
  } cases[] = {
      // Ten entries more announced than held: each delta 0 for one tick.
      {"announced", announcing(whole, 14), 16, 4, 4 + 26 + 10, 0},
      // The last entry's duration cut off: its missing bytes are zero.
      {"cut", Bytes(whole.begin(), whole.end() - 2), 6, 4, 4 + 5 + 6 + 7 + 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MovieInTempDir movie(c.bytes);
    const ProbeRun probe = run_probe({"--frames", movie.path});
    expect_sound_object(probe, movie.path);
    EXPECT_EQ(integer(probe.json, "frames"), c.frames);
    EXPECT_EQ(integer(probe.json, "sequence_entries_held"), c.held);
    EXPECT_EQ(integer(probe.json, "total_ticks"), c.total);
    EXPECT_EQ(integer(field(probe.json, "frames_list").items.back(), "duration"), c.last_duration);
  }
}

// The deltas applied only in part, with and without --salvage: none in the
// whole example; delta 1 (from 0) of the copy with a bad block of 512 zero
// bytes at byte 20000, whose walk meets an end word at byte 20238; and
// the salvage's figures for it and for a copy cut one byte short.
TEST(Probe, DeltasAppliedInPartAndWhatTheSalvageSaysOfThem) {
  const Bytes whole = read_file((kSource / "examples/bouncing.anim").string());
  Bytes block = whole;
  std::fill_n(block.begin() + 20000, 512, std::uint8_t{0});
  const MovieInTempDir sound(whole), blocked(block, "block.anim"),
      short_by_one(Bytes(whole.begin(), whole.end() - 1), "short.anim");

  EXPECT_TRUE(field(run_probe({sound.path}).json, "deltas_damaged").items.empty());
  for (const std::vector<std::string>& args : {std::vector<std::string>{blocked.path},
                                               std::vector<std::string>{"--salvage", blocked.path}}) {
    SCOPED_TRACE(args.front());
    const ProbeRun probe = run_probe(args);
    EXPECT_EQ(probe.run.exit_status, 0);
    EXPECT_TRUE(boolean(probe.json, "loaded"));
    const JsonValue& damaged = field(probe.json, "deltas_damaged");
    ASSERT_EQ(damaged.items.size(), 1u);
    EXPECT_EQ(integer(damaged.items[0], "index"), 1);
    EXPECT_EQ(integer(damaged.items[0], "at"), 20238);
    EXPECT_EQ(text(damaged.items[0], "fault"), "ends_early");
    // And among the warnings, at the same byte.
    const std::vector<JsonValue>& warnings = field(probe.json, "warnings").items;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(text(warnings[0], "code"), "delta_damaged");
    EXPECT_EQ(integer(warnings[0], "delta"), 1);
    EXPECT_EQ(integer(warnings[0], "at"), 20238);
    EXPECT_EQ(json_type(field(warnings[0], "entry")), "null");
    EXPECT_EQ(text(warnings[0], "message"),
              "delta 2 ends at byte 20238, 2276 bytes before its size; it is applied only as far as it is sound");
  }
  const JsonValue blocked_salvage = field(run_probe({"--salvage", blocked.path}).json, "salvage");
  EXPECT_EQ(integer(blocked_salvage, "damage_at"), 20238);
  EXPECT_FALSE(boolean(blocked_salvage, "cut_short"));
  EXPECT_EQ(json_type(field(blocked_salvage, "expected_size")), "null");

  const ProbeRun cut = run_probe({"--salvage", short_by_one.path});
  EXPECT_TRUE(boolean(cut.json, "loaded"));
  const JsonValue& salvage = field(cut.json, "salvage");
  EXPECT_EQ(integer(salvage, "damage_at"), 101634);
  EXPECT_TRUE(boolean(salvage, "cut_short"));
  EXPECT_EQ(integer(salvage, "expected_size"), 101638);
  EXPECT_EQ(integer(salvage, "sequence_announced"), 22);
  EXPECT_EQ(integer(salvage, "sequence_held"), 21);
  EXPECT_EQ(integer(salvage, "last_entry_bytes"), 3);
  EXPECT_EQ(text(salvage, "order"), "ansq");
  EXPECT_EQ(integer(cut.json, "frames"), 23);
}

TEST(Probe, TheShapeAndRateOfEveryScreen) {
  for (const ScreenCase& c : read_screen_cases((kSource / "tests/pixel-shape-cases.tsv").string())) {
    SCOPED_TRACE(c.name);
    Bmhd header;
    header.w = c.w;
    header.h = c.h;
    header.page_width = c.page_width;
    header.page_height = c.page_height;
    header.x_aspect = c.x_aspect;
    header.y_aspect = c.y_aspect;
    std::vector<Bytes> chunks = {bmhd_chunk(header)};
    if (c.camg) chunks.push_back(camg_chunk(*c.camg));
    chunks.push_back(chunk("BODY", Bytes(std::size_t{c.h} * plane_row_bytes(c.w), 0)));
    const MovieInTempDir movie(
        anim({form("ILBM", chunks), empty_delta(), empty_delta(), ansq_chunk({{0, 1}, {1, 1}})}));
    const ProbeRun probe = run_probe({movie.path});
    ASSERT_EQ(probe.run.exit_status, 0);
    const JsonValue& info = probe.json;
    EXPECT_EQ(integer(info, "width"), c.w);
    EXPECT_EQ(integer(info, "height"), c.h);
    if (c.camg) {
      EXPECT_EQ(integer(info, "view_modes"), *c.camg);
    } else {
      EXPECT_EQ(json_type(field(info, "view_modes")), "null");
    }
    EXPECT_EQ(integer(field(info, "pixel_aspect"), "x"), c.x);
    EXPECT_EQ(integer(field(info, "pixel_aspect"), "y"), c.y);
    EXPECT_EQ(text(info, "pixel_aspect_source"), c.shape_source);
    EXPECT_EQ(integer(info, "tick_rate"), c.rate);
    EXPECT_EQ(text(info, "tick_rate_source"), c.rate_source);
    // 2 + 2 + 1 + 1 ticks, at the screen's rate.
    EXPECT_EQ(integer(info, "duration_microseconds"), c.rate == 50 ? 120000 : 100000);
  }
}

TEST(Probe, AMovieLongerThanTheFilmMakersTime) {
  // 65539 entries of 32767 ticks, and 4 for frames 1 and 2: more than the
  // 2^31 - 1 ticks a film holds.
  const std::vector<std::pair<int, int>> entries(65539, {0, 32767});
  const MovieInTempDir movie(anim({plain_first_frame(16, 1, 1), empty_delta(), ansq_chunk(entries)}));
  const ProbeRun probe = run_probe({movie.path});
  EXPECT_EQ(probe.run.exit_status, 0);
  EXPECT_EQ(integer(probe.json, "frames"), 65541);
  EXPECT_EQ(integer(probe.json, "total_ticks"), 4 + 65539LL * 32767);
  EXPECT_FALSE(boolean(probe.json, "timing_fits"));
  EXPECT_EQ(integer(probe.json, "duration_microseconds"), microseconds(4 + 65539LL * 32767, 60));
}

// ---- What a catalogue records -------------------------------------------------

namespace {

// The offset of the only chunk `id` of `movie`.
std::int64_t offset_of_id(const Bytes& movie, const std::string& id) {
  const std::string bytes(movie.begin(), movie.end());
  const std::size_t at = bytes.find(id);
  EXPECT_EQ(bytes.find(id, at + 1), std::string::npos) << id;
  return static_cast<std::int64_t>(at);
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string colour_text(const Rgb& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned{c.r}, unsigned{c.g}, unsigned{c.b});
  return text;
}

}  // namespace

TEST(Probe, TheHeaderPaletteAndTextsOfMoviesBuiltInCode) {
  struct Text {
    std::string chunk, text;  // the text as the probe gives it, in UTF-8
  };
  struct Case {
    const char* name;
    Bmhd header;
    std::optional<std::uint32_t> camg;
    std::optional<std::vector<Rgb>> cmap;
    std::vector<std::pair<std::string, Bytes>> picture_texts, trailing_texts;  // as stored
    std::vector<Text> want_texts;
    std::vector<std::string> want_palette;
    std::optional<std::int64_t> halfbright_from;
  };
  std::vector<Case> cases;
  {
    Case c{"a low-resolution page and texts in both places", {}, std::nullopt, {}, {}, {}, {}, {}, std::nullopt};
    c.header.w = 20;
    c.header.h = 3;
    c.header.planes = 1;
    c.cmap = std::vector<Rgb>{{0, 0, 0}, {0xfe, 0x10, 0xa0}};
    c.picture_texts = {{"NAME", text_bytes(std::string("Bounce\0\0", 8))}, {"AUTH", text_bytes("Jos\xe9 N.")}};
    c.trailing_texts = {{"ANNO", text_bytes("caf\xc3\xa9, \"quoted\"\n2 lines")}, {"(c) ", text_bytes("1990")}};
    c.want_texts = {{"NAME", "Bounce"},
                    {"AUTH", "Jos\xc3\xa9 N."},
                    {"ANNO", "caf\xc3\xa9, \"quoted\"\n2 lines"},
                    {"(c) ", "1990"}};
    c.want_palette = {"#000000", "#fe10a0"};
    cases.push_back(c);
  }
  {
    Case c{"a placed, masked high-resolution page without CMAP", {}, std::nullopt, {}, {}, {}, {}, {}, std::nullopt};
    c.header.w = 33;
    c.header.h = 5;
    c.header.planes = 2;
    c.header.x = -3;
    c.header.y = 700;
    c.header.masking = 2;
    c.header.transparent = 3;
    c.header.x_aspect = 0;
    c.header.y_aspect = 0;
    c.header.page_width = 640;
    c.header.page_height = 512;
    // The greys of a picture without CMAP: i * 255 / 4.
    c.want_palette = {"#000000", "#3f3f3f", "#7f7f7f", "#bfbfbf"};
    cases.push_back(c);
  }
  {
    Case c{"Extra Halfbright", {}, 0x80, {}, {}, {}, {}, {}, 32};
    c.header.w = 16;
    c.header.h = 2;
    c.header.planes = 6;
    c.cmap = rainbow_palette(32);
    for (const Rgb& colour : *c.cmap) c.want_palette.push_back(colour_text(colour));
    for (const Rgb& colour : *c.cmap) {
      const Rgb half{static_cast<std::uint8_t>(colour.r / 2), static_cast<std::uint8_t>(colour.g / 2),
                     static_cast<std::uint8_t>(colour.b / 2)};
      c.want_palette.push_back(colour_text(half));
    }
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> chunks = {bmhd_chunk(c.header)};
    if (c.cmap) chunks.push_back(cmap_chunk(*c.cmap));
    if (c.camg) chunks.push_back(camg_chunk(*c.camg));
    for (const auto& [id, data] : c.picture_texts) chunks.push_back(chunk(id, data));
    chunks.push_back(chunk("BODY", Bytes(std::size_t{c.header.h} * plane_row_bytes(c.header.w) * c.header.planes, 0)));
    std::vector<Bytes> parts = {form("ILBM", chunks), empty_delta(), empty_delta(), ansq_chunk({{1, 3}, {0, 1}})};
    for (const auto& [id, data] : c.trailing_texts) parts.push_back(chunk(id, data));
    const Bytes bytes = anim(parts);
    const MovieInTempDir movie(bytes);
    const ProbeRun probe = run_probe({"--frames", movie.path});
    expect_sound_object(probe, movie.path);
    const JsonValue& info = probe.json;
    ASSERT_TRUE(boolean(info, "loaded")) << probe.run.output;

    EXPECT_EQ(integer(info, "file_size"), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(text(info, "format"), "iff_anim_j");
    // The picture's width times the pixel's to its height times the
    // pixel's, in lowest terms.
    const std::int64_t x = c.header.w * integer(field(info, "pixel_aspect"), "x");
    const std::int64_t y = c.header.h * integer(field(info, "pixel_aspect"), "y");
    EXPECT_EQ(integer(field(info, "display_aspect"), "x"), x / std::gcd(x, y));
    EXPECT_EQ(integer(field(info, "display_aspect"), "y"), y / std::gcd(x, y));

    const JsonValue& bmhd = field(info, "bmhd");
    EXPECT_EQ(integer(bmhd, "x"), c.header.x);
    EXPECT_EQ(integer(bmhd, "y"), c.header.y);
    EXPECT_EQ(integer(bmhd, "masking"), c.header.masking);
    EXPECT_EQ(integer(bmhd, "compression"), c.header.compression);
    EXPECT_EQ(integer(bmhd, "transparent_colour"), c.header.transparent);
    EXPECT_EQ(integer(bmhd, "x_aspect"), c.header.x_aspect);
    EXPECT_EQ(integer(bmhd, "y_aspect"), c.header.y_aspect);
    EXPECT_EQ(integer(bmhd, "page_width"), c.header.page_width);
    EXPECT_EQ(integer(bmhd, "page_height"), c.header.page_height);

    std::vector<std::string> palette;
    for (const JsonValue& colour : field(info, "palette").items) palette.push_back(colour.text);
    EXPECT_EQ(palette, c.want_palette);
    EXPECT_EQ(integer(info, "palette_size"), static_cast<std::int64_t>(c.want_palette.size()));
    if (c.halfbright_from) {
      EXPECT_EQ(integer(info, "palette_halfbright_from"), *c.halfbright_from);
    } else {
      EXPECT_EQ(json_type(field(info, "palette_halfbright_from")), "null");
    }

    const std::vector<JsonValue>& texts = field(info, "texts").items;
    ASSERT_EQ(texts.size(), c.want_texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(text(texts[i], "chunk"), c.want_texts[i].chunk);
      EXPECT_EQ(text(texts[i], "text"), c.want_texts[i].text);
      EXPECT_EQ(integer(texts[i], "at"), offset_of_id(bytes, c.want_texts[i].chunk));
    }
    EXPECT_EQ(field(info, "warnings").items.size(), 0u);
  }
}

TEST(Probe, TextChunksPastTheFormOrCutShortAreLeftAlone) {
  // After the FORM ANIM's end, text is not the movie's; a text chunk cut by
  // the end of the file keeps what it holds.
  const Bytes movie_bytes = anim({plain_first_frame(16, 1, 1), empty_delta(), ansq_chunk({{0, 1}})});
  const Bytes outside = movie_bytes + chunk("ANNO", text_bytes("another file"));
  const Bytes cut = anim({plain_first_frame(16, 1, 1), empty_delta(), ansq_chunk({{0, 1}}),
                          chunk("NAME", text_bytes("Twelve bytes"))});
  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::string> want;
  } cases[] = {
      {"after the FORM", outside, {}},
      {"cut short", Bytes(cut.begin(), cut.end() - 5), {"Twelve "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MovieInTempDir movie(c.bytes);
    const ProbeRun probe = run_probe({movie.path});
    ASSERT_EQ(probe.run.exit_status, 0);
    std::vector<std::string> texts;
    for (const JsonValue& t : field(probe.json, "texts").items) texts.push_back(text(t, "text"));
    EXPECT_EQ(texts, c.want);
  }
}

TEST(Probe, WarningsOfDeltasNoFramePlaysAndOfEntriesThatNameNone) {
  struct Want {
    std::string code;
    std::optional<std::int64_t> delta, entry;
    bool at;  // the delta's DLTA chunk
    std::string words;  // a part of the message
  };
  const struct {
    const char* name;
    int deltas;
    std::vector<std::pair<int, int>> entries;
    std::vector<Want> want;
  } cases[] = {
      {"every delta played", 3, {{1, 1}, {2, 1}, {0, 1}}, {}},
      {"delta 0 is frame 2's", 2, {{1, 1}, {1, 4}}, {}},
      {"deltas no entry names", 4, {{2, 1}, {2, 1}},
       {{"delta_not_played", 1, std::nullopt, true, "delta 2 (index 1)"},
        {"delta_not_played", 3, std::nullopt, true, "delta 4 (index 3)"}}},
      {"entries naming deltas the movie lacks", 2, {{1, 1}, {7, 2}, {-1, 1}, {7, 3}, {1, 1}},
       {{"entry_names_no_delta", 7, 1, false, "2 entries of the sequence, the first 1, name delta index 7"},
        {"entry_names_no_delta", -1, 2, false, "sequence entry 2 names delta index -1"}}},
      {"both", 3, {{3, 1}, {0, 2}},
       {{"delta_not_played", 1, std::nullopt, true, "delta 2"},
        {"delta_not_played", 2, std::nullopt, true, "delta 3"},
        {"entry_names_no_delta", 3, 0, false, "indices 0 to 2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each delta's data is told apart by its length: delta i holds i + 1
    // end words.
    std::vector<Bytes> parts = {plain_first_frame(16, 1, 1)};
    for (int i = 0; i < c.deltas; ++i) parts.push_back(delta_form(Bytes(2 * std::size_t(i + 1), 0)));
    parts.push_back(ansq_chunk(c.entries));
    const Bytes bytes = anim(parts);
    const MovieInTempDir movie(bytes);
    const ProbeRun probe = run_probe({"--frames", movie.path});
    expect_sound_object(probe, movie.path);
    ASSERT_TRUE(boolean(probe.json, "loaded")) << probe.run.output;
    const std::vector<JsonValue>& warnings = field(probe.json, "warnings").items;
    ASSERT_EQ(warnings.size(), c.want.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      const Want& want = c.want[i];
      SCOPED_TRACE(want.words);
      EXPECT_EQ(text(warnings[i], "code"), want.code);
      EXPECT_EQ(json_integer(field(warnings[i], "delta")), want.delta);
      EXPECT_EQ(json_integer(field(warnings[i], "entry")), want.entry);
      if (want.at) {
        // Delta i's DLTA: after the first picture and the deltas before
        // it, 20 bytes into its FORM (FORM, size, ILBM, then ANHD's 8 + 40).
        std::int64_t at = static_cast<std::int64_t>(12 + parts[0].size());
        for (std::int64_t d = 0; d < *want.delta; ++d) {
          at += static_cast<std::int64_t>(parts[static_cast<std::size_t>(1 + d)].size());
        }
        at += 12 + 8 + 40;
        EXPECT_EQ(integer(warnings[i], "at"), at);
        const auto from = static_cast<std::size_t>(at);
        EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(from + 4)),
                  "DLTA");
      } else {
        EXPECT_EQ(json_type(field(warnings[i], "at")), "null");
      }
      const std::string message = text(warnings[i], "message");
      EXPECT_NE(message.find(want.words), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
}

// ---- Checksums ------------------------------------------------------------------

namespace {

// The pixels of a 24-bit BMP file as rgb24: its bottom-up rows of blue,
// green, red, padded to 4 bytes, read here from the headers' figures.
std::string rgb24_of_bmp(const Bytes& bmp) {
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t{bmp[at]} | std::uint32_t{bmp[at + 1]} << 8 | std::uint32_t{bmp[at + 2]} << 16 |
           std::uint32_t{bmp[at + 3]} << 24;
  };
  const std::size_t offset = le32(10), width = le32(18), height = le32(22);
  const std::size_t stride = (3 * width + 3) / 4 * 4;
  std::string rgb;
  for (std::size_t row = height; row-- > 0;) {
    const std::size_t start = offset + row * stride;
    for (std::size_t x = 0; x < width; ++x) {
      rgb += static_cast<char>(bmp.at(start + 3 * x + 2));
      rgb += static_cast<char>(bmp.at(start + 3 * x + 1));
      rgb += static_cast<char>(bmp.at(start + 3 * x));
    }
  }
  return rgb;
}

// The digest a coreutils program (md5sum, sha256sum) gives of a file.
std::string coreutils_digest(const std::string& program, const std::string& path) {
  const RunResult r = run_program(program, {path}, "");
  EXPECT_EQ(r.exit_status, 0) << program;
  return r.output.substr(0, r.output.find(' '));
}

// Each frame's sums in `checksums` are those that md5sum and sha256sum give
// of the pixels of the BMP file BASE.NNNN.bmp in `dir`, made rgb24 here.
// Returns the frames checked.
int expect_sums_of_frames(const JsonValue& info, const TempDir& dir, const std::string& base) {
  const std::vector<JsonValue>& sums = field(info, "checksums").items;
  EXPECT_EQ(static_cast<std::int64_t>(sums.size()), integer(info, "frames"));
  for (std::size_t i = 0; i < sums.size(); ++i) {
    char frame_name[64];
    std::snprintf(frame_name, sizeof frame_name, "%s.%04zu.bmp", base.c_str(), i + 1);
    SCOPED_TRACE(frame_name);
    EXPECT_EQ(integer(sums[i], "frame"), static_cast<std::int64_t>(i + 1));
    const std::string pixels = rgb24_of_bmp(read_file(dir.file(frame_name)));
    const std::string raw = dir.file("pixels.rgb");
    write_file(raw, Bytes(pixels.begin(), pixels.end()));
    EXPECT_EQ(text(sums[i], "md5"), coreutils_digest("/usr/bin/md5sum", raw));
    EXPECT_EQ(text(sums[i], "sha256"), coreutils_digest("/usr/bin/sha256sum", raw));
  }
  return static_cast<int>(sums.size());
}

// Under wine the host's /usr/bin shows through, but its programs take no
// Windows paths: a Windows build has no coreutils of its own.
bool have_coreutils_digests() {
#if defined(_WIN32)
  return false;
#else
  return std::filesystem::exists("/usr/bin/md5sum") && std::filesystem::exists("/usr/bin/sha256sum");
#endif
}

}  // namespace

TEST(Probe, ChecksumsAreThoseOfTheConvertersFramesPixels) {
  if (!have_coreutils_digests()) GTEST_SKIP() << "no md5sum and sha256sum here";
  std::vector<std::pair<std::string, Bytes>> movies = sample_movies(kSource);
  // Rows of 17 pixels: 51 bytes, padded to 52 in the BMP.
  MovieSource odd = scene_movie(17, 5, 3, 4);
  odd.durations = {1, 2};
  movies.emplace_back("odd width", write_movie(odd));
  int checked = 0;
  for (const auto& [name, bytes] : movies) {
    SCOPED_TRACE(name);
    const MovieInTempDir movie(bytes);
    const ProbeRun probe = run_probe({"--frames", "--checksums", movie.path});
    if (!boolean(probe.json, "loaded")) continue;
    const PageFields& page = the_page();
    expect_page_fields(probe.json, page.every + page.loaded + page.with_frames + page.with_checksums, "");
    EXPECT_EQ(probe.run.exit_status, 0);
    const RunResult converted = run_program(kProgram, {movie.path, movie.dir.file("frames")}, "y\n");
    ASSERT_EQ(converted.exit_status, 0);
    checked += expect_sums_of_frames(probe.json, movie.dir, "frames");
  }
  EXPECT_GT(checked, 50);
}

TEST(Probe, ChecksumsOfASalvagedMovieAreThoseOfTheSalvagesFrames) {
  if (!have_coreutils_digests()) GTEST_SKIP() << "no md5sum and sha256sum here";
  const Bytes example = read_file((kSource / "examples/bouncing.anim").string());
  const MovieInTempDir movie(Bytes(example.begin(), example.begin() + static_cast<long>(example.size() / 2)));
  const ProbeRun probe = run_probe({"--salvage", "--checksums", movie.path});
  ASSERT_EQ(probe.run.exit_status, 0);
  ASSERT_FALSE(boolean(probe.json, "loaded"));
  const RunResult salvaged = run_program(kSalvage, {movie.path, movie.dir.file("frames")}, "y\n");
  ASSERT_EQ(salvaged.exit_status, 0) << salvaged.output;
  EXPECT_GT(expect_sums_of_frames(probe.json, movie.dir, "frames"), 1);
}

// ---- A hundred million frames ---------------------------------------------------

namespace {

constexpr std::int64_t kAnnouncedFrames = 100000000;

// examples/bouncing.anim with its ANSQ announcing 10^8 - 2 entries (some
// 400 MB) in a file of some 100 KB; the durations of the entries it holds.
Bytes hundred_million_frames(std::vector<std::int64_t>& held_durations) {
  const Bytes example = read_file((kSource / "examples/bouncing.anim").string());
  const std::size_t at = ansq_offset(example);
  const std::size_t size = std::size_t{example[at + 4]} << 24 | std::size_t{example[at + 5]} << 16 |
                           std::size_t{example[at + 6]} << 8 | example[at + 7];
  for (std::size_t j = 0; j < size / 4; ++j) {
    const std::size_t entry = at + 8 + 4 * j;
    held_durations.push_back(static_cast<std::int16_t>(example[entry + 2] << 8 | example[entry + 3]));
  }
  return announcing(example, static_cast<std::uint32_t>(kAnnouncedFrames - 2));
}

}  // namespace

TEST(Probe, AHundredMillionFramesAnnouncedAreCountedNotHeld) {
  std::vector<std::int64_t> held;
  const MovieInTempDir movie(hundred_million_frames(held));
  std::int64_t total = 4 + (kAnnouncedFrames - 2 - static_cast<std::int64_t>(held.size()));
  for (const std::int64_t d : held) total += std::max<std::int64_t>(d, 1);

  Limits limits;
#if !defined(_WIN32)
  // Where a limit holds, one the size of the announced frames' starts
  // (800 MB) would be refused.
  if (!kAddressSanitizer && address_space_limit_holds(256ull << 20)) limits.address_space = 256ull << 20;
#endif
  const ProbeRun probe = run_probe({movie.path}, limits);
  EXPECT_EQ(probe.run.exit_status, 0);
  EXPECT_EQ(integer(probe.json, "frames"), kAnnouncedFrames);
  EXPECT_EQ(integer(probe.json, "sequence_entries_held"), static_cast<std::int64_t>(held.size()));
  EXPECT_EQ(integer(probe.json, "total_ticks"), total);
  EXPECT_EQ(integer(probe.json, "duration_microseconds"), microseconds(total, 60));
  EXPECT_TRUE(boolean(probe.json, "timing_fits"));
  // A few kilobytes with the palette's colours, not the frames'.
  EXPECT_LT(probe.run.output.size(), 4000u);
  EXPECT_LT(probe.run.peak_memory_kb, kSmallRunKb);
}

namespace {

// The ticks before entry j of write_long_sequence_movie's movie plays:
// frames 1 and 2, two ticks each, and 1 + i % 4 for each entry i before.
std::int64_t long_sequence_start(std::int64_t j) {
  return 4 + j / 4 * 10 + (j % 4) * (j % 4 + 1) / 2;
}

}  // namespace

TEST(Probe, EntriesTheFileHoldsAreReadWhereTheyStand) {
  // Four million entries the file holds (16 MB): the probe costs the file,
  // not a table an entry (16 MB) and a start a frame (32 MB).
  constexpr std::int64_t kEntries = 4000000;
  const TempDir dir;
  const std::string path = dir.file("long.anim");
  ASSERT_TRUE(write_long_sequence_movie(path, kEntries));
  const long file_kb = static_cast<long>(std::filesystem::file_size(path) / 1024);
  // What the probe costs of itself (more under an emulator), from a movie
  // of the same kind with a few entries.
  const std::string few = dir.file("few.anim");
  ASSERT_TRUE(write_long_sequence_movie(few, 4));
  const RunResult base = run_program(kProbe, {few}, "");
  ASSERT_EQ(base.exit_status, 0) << base.errors;
  const RunResult r = run_program(kProbe, {path}, "");
  ASSERT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_NE(r.output.find("\n  \"sequence_entries_held\": 4000000,\n"), std::string::npos);
  EXPECT_NE(r.output.find("\n  \"total_ticks\": " + std::to_string(long_sequence_start(kEntries)) + ",\n"),
            std::string::npos);
  if (!kAddressSanitizer) {
    EXPECT_LT(r.peak_memory_kb - base.peak_memory_kb, file_kb + 16 * 1024);
  }
}

TEST(Probe, TheFramesListIsWalkedFromTheEntries) {
  constexpr std::int64_t kEntries = 100000;
  const TempDir dir;
  const std::string path = dir.file("long.anim");
  int deltas = 0;
  ASSERT_TRUE(write_long_sequence_movie(path, kEntries, &deltas));
  const RunResult r = run_program(kProbe, {"--frames", path}, "");
  ASSERT_EQ(r.exit_status, 0) << r.errors;
  // Entry j is frame j + 3.
  for (const std::int64_t j : {std::int64_t{0}, std::int64_t{7}, kEntries - 1}) {
    SCOPED_TRACE(j);
    const std::int64_t ticks = 1 + j % 4;
    const std::string line = "{\"frame\": " + std::to_string(j + 3) + ", \"delta\": " + std::to_string(j % deltas) +
                             ", \"duration\": " + std::to_string(ticks) + ", \"shown_ticks\": " +
                             std::to_string(ticks) + ", \"start_tick\": " + std::to_string(long_sequence_start(j)) +
                             "}";
    EXPECT_NE(r.output.find("\n    " + line), std::string::npos) << line;
  }
  EXPECT_EQ(r.output.find("{\"frame\": " + std::to_string(kEntries + 3) + ","), std::string::npos);
}

#if !defined(_WIN32)
TEST(Probe, TheFramesListIsWrittenAsItIsMade) {
  // Stopped once frame 20000 is out: by then it has used the memory of a
  // short movie, not that of a list of 10^8 frames.
  std::vector<std::int64_t> held;
  const MovieInTempDir movie(hundred_million_frames(held));
  const RunResult r = run_and_signal(kProbe, {"--frames", movie.path}, "", "{\"frame\": 20000,", SIGTERM);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_LT(r.peak_memory_kb, kSmallRunKb);
  EXPECT_NE(r.output.find("\n  \"frames\": 100000000,\n"), std::string::npos);
  // Frame 20000 starts after the 24 frames of the example and one tick
  // for each announced frame before it.
  const std::size_t line = r.output.find("{\"frame\": 20000,");
  ASSERT_NE(line, std::string::npos);
  const std::string frame = r.output.substr(line, r.output.find('}', line) + 1 - line);
  const JsonReading reading = read_json(frame);
  ASSERT_TRUE(reading.value) << frame;
  std::int64_t start = 4 + (20000 - 1 - 2 - static_cast<std::int64_t>(held.size()));
  for (const std::int64_t d : held) start += std::max<std::int64_t>(d, 1);
  EXPECT_EQ(integer(*reading.value, "start_tick"), start);
  EXPECT_EQ(integer(*reading.value, "delta"), 0);
  EXPECT_EQ(integer(*reading.value, "shown_ticks"), 1);
}
#endif

// ---- The command line ---------------------------------------------------------

TEST(Probe, BadUsageIsStatus2WithTheUsageOnStandardError) {
  const std::vector<std::vector<std::string>> argument_lists = {
      {},
      {"a.anim", "b.anim"},
      {"--frames"},
      {"--", "a.anim", "b.anim"},
  };
  for (const auto& args : argument_lists) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = run_program(kProbe, args, "");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors.rfind("Usage: animj-frames-info [--frames] [--checksums] [--salvage] [--] MOVIE\n", 0), 0u) << r.errors;
  }
}

TEST(Probe, AnUnknownOptionIsNamedInOneLineWithStatus2) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--nope", "a.anim"}, "--nope"},
      {{"-x"}, "-x"},
      {{"--frames", "--sqaure", "a.anim"}, "--sqaure"},
  };
  for (const auto& [args, option] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = run_program(kProbe, args, "");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "animj-frames-info: " + option + ": unknown option (see animj-frames-info --help)\n");
  }
}

TEST(Probe, HelpAndVersion) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const RunResult r = run_program(kProbe, {option}, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.output.rfind("Usage: animj-frames-info [--frames] [--checksums] [--salvage] [--] MOVIE\n", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("animj-frames-info(1)"), std::string::npos);
  }
  const RunResult r = run_program(kProbe, {"--version"}, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(std::regex_match(r.output, std::regex(R"(animj-frames-info \(animj-frames\) [0-9]+\.[0-9]+\.[0-9]+\n)")))
      << r.output;
}

TEST(Probe, NamesThatLookLikeOptions) {
  const struct {
    std::vector<std::string> args;
    std::string name;
  } cases[] = {
      {{"--", "-x.anim"}, "-x.anim"},
      {{"--frames", "--", "--frames"}, "--frames"},
      {{"-"}, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun probe = run_probe(c.args);
    EXPECT_EQ(probe.run.exit_status, 1);
    EXPECT_EQ(text(probe.json, "name"), c.name);
    EXPECT_EQ(text(probe.json, "reason"), "Unable to open the file.");
    EXPECT_EQ(text(probe.json, "detail"), "no such file");
  }
}

TEST(Probe, NamesAreValidJsonWhateverTheirBytes) {
  const struct {
    const char* name;
    std::string bytes;
    std::string want;  // the name the JSON gives
  } cases[] = {
      {"quotes and backslashes", "say \"hi\" \\ there", "say \"hi\" \\ there"},
      {"control characters", "tab\tline\nreturn\rbell\x07 del\x7f", "tab\tline\nreturn\rbell\x07 del\x7f"},
      {"UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
#if !defined(_WIN32)
      // Each byte of no well-formed sequence is one U+FFFD.
      {"Latin-1", "caf\xe9.anim", "caf\xef\xbf\xbd.anim"},
      {"a cut sequence", "\xe2\x82z", "\xef\xbf\xbd\xef\xbf\xbdz"},
      {"an overlong form", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"a lone continuation", "a\x80" "b", "a\xef\xbf\xbd" "b"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun probe = run_probe({c.bytes});
    EXPECT_EQ(probe.run.exit_status, 1);
    EXPECT_EQ(text(probe.json, "name"), c.want);
    // The name's own bytes, where "name" could not hold them.
    if (c.want == c.bytes) {
      EXPECT_EQ(json_type(field(probe.json, "name_bytes")), "null");
    } else {
      EXPECT_EQ(text(probe.json, "name_bytes"), hex_of(c.bytes));
    }
  }
#if !defined(_WIN32)
  // A movie that loads, under such a name.
  const MovieInTempDir movie(write_movie(small_movie_source()), "caf\xe9 \"1\".anim");
  const ProbeRun probe = run_probe({movie.path});
  EXPECT_EQ(probe.run.exit_status, 0);
  EXPECT_EQ(text(probe.json, "name"), movie.dir.file("caf\xef\xbf\xbd \"1\".anim"));
  EXPECT_EQ(text(probe.json, "name_bytes"), hex_of(movie.path));
#endif
}

TEST(Probe, ALostOutputIsStatus1) {
  const MovieInTempDir movie(write_movie(small_movie_source()));
  std::vector<Console> consoles = {Console::closed};
#if !defined(_WIN32)
  // A full device, and a pipe whose reader has gone (`| head` that has
  // read its lines): the probe is not ended by the signal but says so.
  consoles.push_back(Console::full);
  consoles.push_back(Console::no_reader);
#endif
  for (const Console console : consoles) {
    SCOPED_TRACE(static_cast<int>(console));
    for (const std::vector<std::string>& args : {std::vector<std::string>{movie.path},
                                                 std::vector<std::string>{"--frames", movie.path},
                                                 std::vector<std::string>{"--checksums", movie.path},
                                                 std::vector<std::string>{"--salvage", movie.path},
                                                 std::vector<std::string>{"--version"}}) {
      const RunResult r =
          run_program(kProbe, args, "", {.address_space = std::nullopt, .file_size = std::nullopt, .console = console});
      EXPECT_EQ(r.signal, 0) << args.back();
      EXPECT_EQ(r.exit_status, 1) << args.back();
    }
  }
}
