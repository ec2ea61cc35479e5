// Whole conversions by the built program, compared byte for byte with
// output computed from the frames the fixture writer was given.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/frames.h"
#include "support/load.h"
#include "support/process.h"
#include "support/reference.h"
#include "support/reference_decoder.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

const std::string kProgram = ANIMJ_PROGRAM;

std::string prompt_text(const MovieSource& m, std::size_t deltas, std::size_t frames) {
  return summary_text(size_line(m.width, m.height, m.planes, m.camg.value_or(0)), static_cast<long long>(deltas),
                      static_cast<long long>(frames));
}

// Converts `parts` and checks the transcript, every frame file and the
// listing against `frames` (what each frame file must show).
void expect_conversion(const MovieSource& m, const MovieParts& parts, const std::vector<Pixels>& frames) {
  TempDir dir;
  write_file(dir.file("movie.anim"), serialize(parts));
  const std::string base = dir.file("out");
  const RunResult r = run_program(kProgram, {dir.file("movie.anim"), base}, "y\n");

  std::string want = prompt_text(m, parts.delta_forms.size(), frames.size());
  for (std::size_t k = 1; k <= frames.size(); ++k) want += frame_name(base, k) + "\n";
  EXPECT_EQ(r.output, want);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.exit_status, 0);
  for (std::size_t k = 1; k <= frames.size(); ++k) {
    const Bytes expected = expected_bmp(m.width, m.height, expected_colours(m, frames[k - 1]));
    ASSERT_EQ(read_file(frame_name(base, k)), expected) << "frame " << k;
  }
  const Bytes listing = read_file(base + "_ansq.txt");
  EXPECT_EQ(std::string(listing.begin(), listing.end()), listing_text(expected_listing(parts.sequence)));
  EXPECT_EQ(list_files(dir.path()).size(), frames.size() + 2);

  // The reference decoder, which damaged movies are checked against below,
  // must see these movies as the fixture writer made them.
  const DecodedMovie ref = decode_reference(serialize(parts), frames.size());
  ASSERT_EQ(ref.load_code, 0);
  ASSERT_EQ(ref.frames.size(), frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    ASSERT_EQ(ref.frames[k], expected_colours(m, frames[k])) << "reference, frame " << k + 1;
  }
}

// Converts `file` and checks the transcript, every frame and the listing
// against the reference decoder.
void expect_reference_conversion(const Bytes& file) {
  const DecodedMovie ref = decode_reference(file, 1000);
  ASSERT_EQ(ref.load_code, 0);
  ASSERT_EQ(ref.frames.size(), static_cast<std::size_t>(ref.frame_count));
  TempDir dir;
  write_file(dir.file("movie.anim"), file);
  const std::string base = dir.file("out");
  const RunResult r = run_program(kProgram, {dir.file("movie.anim"), base}, "y\n");
  std::string want = summary_text(size_line(ref.width, ref.height, ref.planes, ref.modes), ref.delta_count, ref.frame_count);
  std::string listing;
  for (std::size_t k = 1; k <= ref.frames.size(); ++k) {
    want += frame_name(base, k) + "\n";
    listing += ref.listing[k - 1];
  }
  EXPECT_EQ(r.output, want);
  EXPECT_EQ(r.exit_status, 0);
  for (std::size_t k = 1; k <= ref.frames.size(); ++k) {
    ASSERT_EQ(read_file(frame_name(base, k)), expected_bmp(ref.width, ref.height, ref.frames[k - 1])) << "frame " << k;
  }
  const Bytes written = read_file(base + "_ansq.txt");
  EXPECT_EQ(std::string(written.begin(), written.end()), listing_text(listing));
}

void expect_conversion(const MovieSource& m) { expect_conversion(m, build_movie(m), m.frames); }

MovieSource source(unsigned w, unsigned h, unsigned planes, unsigned frames) {
  MovieSource m;
  m.width = w;
  m.height = h;
  m.planes = planes;
  m.palette = rainbow_palette(1u << planes);
  m.frames = scene_frames(w, h, 1u << planes, frames);
  return m;
}

}  // namespace

TEST(EndToEnd, MoviesOfEveryKind) {
  struct Case {
    const char* name;
    MovieSource movie;
  };
  std::vector<Case> cases;
  cases.push_back({"indexed, 5 planes, odd width", source(37, 9, 5, 7)});
  cases.push_back({"wide, 8 planes: columns in eights and a tail", source(200, 5, 8, 4)});
  {
    MovieSource m = source(130, 4, 6, 4);
    m.palette = rainbow_palette(16);
    m.camg = 0x800;
    cases.push_back({"wide HAM6", m});
  }
  {
    MovieSource m = source(20, 6, 3, 6);
    m.masking = 1;
    m.packed = false;
    cases.push_back({"plain body with mask rows", m});
  }
  {
    MovieSource m = source(48, 5, 1, 5);
    m.masking = 1;
    m.end_words = false;
    cases.push_back({"packed with mask rows, no end words", m});
  }
  {
    MovieSource m = source(33, 7, 8, 6);
    m.palette.reset();
    m.camg = 0x4;
    cases.push_back({"256 greys, interlaced", m});
  }
  {
    MovieSource m = source(40, 8, 6, 6);
    m.palette = rainbow_palette(32);
    m.camg = 0x80;
    cases.push_back({"extra halfbright", m});
  }
  {
    MovieSource m = source(35, 6, 6, 6);
    m.palette = rainbow_palette(16);
    m.camg = 0x800;
    cases.push_back({"HAM6", m});
  }
  {
    MovieSource m = source(29, 5, 8, 5);
    m.palette = rainbow_palette(64);
    m.camg = 0x800;
    cases.push_back({"HAM8", m});
  }
  {
    MovieSource m = source(16, 4, 7, 4);
    m.palette = rainbow_palette(64);
    m.camg = 0x800;
    cases.push_back({"HAM with 7 planes", m});
  }
  {
    MovieSource m = source(24, 4, 3, 5);
    m.palette = rainbow_palette(5);
    cases.push_back({"palette shorter than the values", m});
  }
  {
    MovieSource m = source(18, 3, 2, 2);
    cases.push_back({"no sequence entries", m});
  }
  {
    // A loop: the second cycle reuses the first cycle's deltas.
    MovieSource m = source(30, 6, 4, 4);
    for (int i = 0; i < 8; ++i) m.frames.push_back(m.frames[static_cast<std::size_t>(i)]);
    m.durations = {1, 2, 3, 4, 5, 6, 0xFFFF, 8, 9, 10};
    cases.push_back({"a loop that reuses deltas", m});
  }
  {
    // A A B B: frames 3 and 4 both come from "A into B", applied once to
    // each buffer.
    MovieSource m = source(21, 4, 2, 2);
    m.frames = {m.frames[0], m.frames[0], m.frames[1], m.frames[1], m.frames[0]};
    cases.push_back({"the same delta twice in a row", m});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_conversion(c.movie);
  }
}

TEST(EndToEnd, TheSameDeltaTwiceInARowIsReused) {
  // Frames 3 and 4 both turn the first picture into frame 3's picture, so
  // the writer stores one delta and names it twice in a row; each time it
  // works on the frame two steps back.
  MovieSource m = source(21, 4, 2, 2);
  m.frames = {m.frames[0], m.frames[0], m.frames[1], m.frames[1], m.frames[1]};
  const MovieParts parts = build_movie(m);
  ASSERT_EQ(parts.sequence.size(), 3u);
  ASSERT_EQ(parts.sequence[0].first, parts.sequence[1].first);
  expect_conversion(m, parts, m.frames);
}

TEST(EndToEnd, AnEntryNamingNoDeltaRepeatsTheFrameBefore) {
  MovieSource m = source(32, 4, 3, 4);
  MovieParts parts = build_movie(m);
  parts.sequence.push_back({-1, 7});
  parts.sequence.push_back({static_cast<int>(parts.delta_forms.size()), 8});
  parts.sequence.push_back({999, 9});
  std::vector<Pixels> frames = m.frames;
  frames.insert(frames.end(), 3, m.frames.back());
  expect_conversion(m, parts, frames);
}

TEST(EndToEnd, DamagedMoviesAsTheReferenceDecoderSeesThem) {
  // 16 x 2, 2 planes: row_bytes 2, four plane rows, 8 bytes per frame.
  const Bytes first = plain_first_frame(16, 2, 2);
  const Bytes store = delta_form(be16s({1, 0, 1, 1, 1}) + Bytes{0xF0, 0x0F} + be16s({0}));  // row 0, column 1
  const Bytes toggle = delta_form(be16s({2, 1, 2, 2, 1, 0, 2}) + Bytes{1, 2, 3, 4, 5, 6, 7, 8} + be16s({0}));
  struct Case {
    const char* name;
    Bytes file;
  };
  const std::vector<Case> cases = {
      // The file ends two bytes into the third entry: (2, 0) makes frame 5.
      {"an entry cut by the end of the file",
       anim({first, store, toggle, delta_form(be16s({1, 1, 1, 1, 3}) + Bytes{0xFF, 0xFF} + be16s({0}))}) +
           chunk_with_size("ANSQ", 16, {}) + be16s({1, 5, 2, 7}) + Bytes{0x00, 0x02}},
      {"an entry that writes past the frame, after one that does not",
       anim({first, delta_form(be16s({1, 0, 1, 2, 0, 3}) + Bytes{0xAA, 0xBB, 0xCC, 0xDD} + be16s({0})), toggle,
             ansq_chunk({{1, 1}, {0, 1}, {1, 1}, {0, 1}})})},
      {"a block of an unknown type after a sound one",
       anim({first, delta_form(be16s({1, 1, 1, 1, 2}) + Bytes{0x11, 0x22} + be16s({7, 0})), toggle,
             ansq_chunk({{0, 1}, {1, 1}, {0, 1}})})},
      {"indexes that name no delta", anim({first, store, toggle, ansq_chunk({{-1, 1}, {1, 1}, {2, 1}, {1, 9}})})},
      {"an odd-sized delta whose last entry takes the pad byte",
       anim({first, delta_form(be16s({1, 0, 1, 1, 0}) + Bytes{0x5A}), store, ansq_chunk({{1, 1}, {0, 1}})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reference_conversion(c.file);
  }
  const DecodedMovie cut = decode_reference(cases[0].file, 10);
  ASSERT_EQ(cut.listing.size(), 6u);
  EXPECT_EQ(cut.listing[4], "   5     2     0\n");
  EXPECT_NE(cut.frames[4], cut.frames[2]);  // delta 2 made it, not delta 0
}

TEST(EndToEnd, MoreThanTenThousandFrames) {
  MovieSource m;
  m.width = 1;
  m.height = 1;
  m.planes = 1;
  for (int k = 0; k < 10002; ++k) m.frames.push_back({static_cast<std::uint8_t>(k % 3 == 0)});
  const MovieParts parts = build_movie(m);
  EXPECT_LE(parts.delta_forms.size(), 4u);
  expect_conversion(m, parts, m.frames);
}

TEST(EndToEnd, OutputFaults) {
  const MovieSource m = source(16, 2, 1, 4);
  TempDir dir;
  const std::string movie = dir.file("movie.anim");
  write_file(movie, write_movie(m));
  const std::string prompt = prompt_text(m, 3, 4);

  {
    SCOPED_TRACE("missing directory");
    const std::string base = dir.file("missing/out");
    const RunResult r = run_program(kProgram, {movie, base}, "y\n");
    EXPECT_EQ(r.output, prompt + "Unable to save " + base + ".0001.bmp\n");
    EXPECT_EQ(r.exit_status, 1);
  }
  {
    SCOPED_TRACE("a listing that cannot be created");
    TempDir out;
    const std::string base = out.file("f");
    std::filesystem::create_directory(base + "_ansq.txt");
    const RunResult r = run_program(kProgram, {movie, base}, "y\n");
    std::string want = prompt;
    for (int k = 1; k <= 4; ++k) want += frame_name(base, static_cast<std::size_t>(k)) + "\n";
    EXPECT_EQ(r.output, want + "Unable to save " + base + "_ansq.txt\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(list_files(out.path()).size(), 5u);
  }
  {
    SCOPED_TRACE("existing files are replaced whole");
    TempDir out;
    const std::string base = out.file("f");
    for (int k = 1; k <= 4; ++k) write_file(frame_name(base, static_cast<std::size_t>(k)), Bytes(5000, 0xEE));
    write_file(base + "_ansq.txt", Bytes(5000, 'x'));
    const RunResult r = run_program(kProgram, {movie, base}, "y\n");
    EXPECT_EQ(r.exit_status, 0);
    for (int k = 1; k <= 4; ++k) {
      EXPECT_EQ(read_file(frame_name(base, static_cast<std::size_t>(k))),
                expected_bmp(16, 2, expected_colours(m, m.frames[static_cast<std::size_t>(k - 1)])));
    }
    const Bytes listing = read_file(base + "_ansq.txt");
    EXPECT_EQ(std::string(listing.begin(), listing.end()), listing_text(expected_listing(build_movie(m).sequence)));
  }
}
