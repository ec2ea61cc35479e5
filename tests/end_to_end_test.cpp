// Whole conversions by the built program, compared byte for byte with
// output computed from the frames the fixture writer was given.
#include <gtest/gtest.h>

#include <algorithm>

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
  const MovieInTempDir movie(serialize(parts));
  const std::string base = movie.dir.file("out");
  const RunResult r = run_program(kProgram, {movie.path, base}, "y\n");

  std::string want = prompt_text(m, parts.delta_forms.size(), frames.size());
  for (std::size_t k = 1; k <= frames.size(); ++k) want += frame_name(base, k) + "\n";
  EXPECT_EQ(r.output, want);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.exit_status, 0);
  for (std::size_t k = 1; k <= frames.size(); ++k) {
    const Bytes expected = expected_bmp(m.width, m.height, expected_colours(m, frames[k - 1]));
    ASSERT_EQ(read_file(frame_name(base, k)), expected) << "frame " << k;
  }
  EXPECT_EQ(read_text_file(base + "_ansq.txt"), listing_text(expected_listing(parts.sequence)));
  EXPECT_EQ(list_files(movie.dir.path()).size(), frames.size() + 2);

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
  const MovieInTempDir movie(file);
  const std::string base = movie.dir.file("out");
  const RunResult r = run_program(kProgram, {movie.path, base}, "y\n");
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
  EXPECT_EQ(read_text_file(base + "_ansq.txt"), listing_text(listing));
}

void expect_conversion(const MovieSource& m) { expect_conversion(m, build_movie(m), m.frames); }

}  // namespace

TEST(EndToEnd, MoviesOfEveryKind) {
  struct Case {
    const char* name;
    unsigned w, h, planes, frames;  // the picture, and how many frames of the scene
    unsigned palette;               // CMAP entries; 0: no CMAP (greys)
    std::optional<std::uint32_t> camg = std::nullopt;
    unsigned masking = 0;
    bool packed = true, end_words = true;
    // The scene's frames in play order, when not as they come; and the
    // durations, when not 1.
    std::vector<std::size_t> order = {};
    std::vector<int> durations = {};
  };
  const Case cases[] = {
      {"indexed, 5 planes, odd width", 37, 9, 5, 7, 32},
      {"wide, 8 planes: columns in eights and a tail", 200, 5, 8, 4, 256},
      {"wide HAM6", 130, 4, 6, 4, 16, 0x800},
      {"plain body with mask rows", 20, 6, 3, 6, 8, std::nullopt, 1, false},
      {"packed with mask rows, no end words", 48, 5, 1, 5, 2, std::nullopt, 1, true, false},
      {"256 greys, interlaced", 33, 7, 8, 6, 0, 0x4},
      {"extra halfbright", 40, 8, 6, 6, 32, 0x80},
      {"HAM6", 35, 6, 6, 6, 16, 0x800},
      {"HAM8", 29, 5, 8, 5, 64, 0x800},
      {"HAM with 7 planes", 16, 4, 7, 4, 64, 0x800},
      {"palette shorter than the values", 24, 4, 3, 5, 5},
      {"no sequence entries", 18, 3, 2, 2, 4},
      // The second and third cycles reuse the first cycle's deltas.
      {"a loop that reuses deltas", 30, 6, 4, 4, 16, std::nullopt, 0, true, true, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
       {1, 2, 3, 4, 5, 6, 0xFFFF, 8, 9, 10}},
      // A A B B: frames 3 and 4 both come from "A into B", applied once to
      // each buffer.
      {"the same delta twice in a row", 21, 4, 2, 2, 4, std::nullopt, 0, true, true, {0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieSource m = scene_movie(c.w, c.h, c.planes, c.frames);
    m.palette.reset();
    if (c.palette != 0) m.palette = rainbow_palette(c.palette);
    m.camg = c.camg;
    m.masking = c.masking;
    m.packed = c.packed;
    m.end_words = c.end_words;
    if (!c.order.empty()) {
      std::vector<Pixels> frames;
      for (std::size_t t : c.order) frames.push_back(m.frames[t]);
      m.frames = frames;
    }
    m.durations = c.durations;
    expect_conversion(m);
  }
}

TEST(EndToEnd, TheSameDeltaTwiceInARowIsReused) {
  // Frames 3 and 4 both turn the first picture into frame 3's picture, so
  // the writer stores one delta and names it twice in a row; each time it
  // works on the frame two steps back.
  MovieSource m = scene_movie(21, 4, 2, 2);
  m.frames = {m.frames[0], m.frames[0], m.frames[1], m.frames[1], m.frames[1]};
  const MovieParts parts = build_movie(m);
  ASSERT_EQ(parts.sequence.size(), 3u);
  ASSERT_EQ(parts.sequence[0].first, parts.sequence[1].first);
  expect_conversion(m, parts, m.frames);
}

TEST(EndToEnd, AnEntryNamingNoDeltaRepeatsTheFrameBefore) {
  MovieSource m = scene_movie(32, 4, 3, 4);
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

// A CAMG of no bytes after one of four sets none of the mode word: the
// picture is coloured as the first CAMG says, by the converter as by the
// reference decoder, and frame 1 as the fixture writer colours it.
TEST(EndToEnd, AnEmptyModeChunkKeepsTheWordBeforeIt) {
  struct Case {
    const char* name;
    std::uint32_t camg;
    unsigned palette;
  };
  const Case cases[] = {
      {"HAM interlaced", 0x884, 16},
      {"Extra Halfbright", 0x80, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieSource m = scene_movie(24, 5, 6, 3);
    m.palette = rainbow_palette(c.palette);
    m.camg = c.camg;
    MovieParts parts = build_movie(m);
    // The empty CAMG goes just before the BODY, after the one of 4 bytes.
    Bytes& first = parts.first_frame;
    const Bytes body_id{'B', 'O', 'D', 'Y'};
    const auto body = std::search(first.begin() + 12, first.end(), body_id.begin(), body_id.end());
    ASSERT_NE(body, first.end());
    const Bytes empty = chunk("CAMG", {});
    first.insert(body, empty.begin(), empty.end());
    first = chunk("FORM", Bytes(first.begin() + 8, first.end()));  // "ILBM" and the chunks, sized anew

    const Bytes file = serialize(parts);
    const DecodedMovie ref = decode_reference(file, 10);
    ASSERT_EQ(ref.load_code, 0);
    EXPECT_EQ(ref.modes, c.camg);
    ASSERT_FALSE(ref.frames.empty());
    EXPECT_EQ(ref.frames[0], expected_colours(m, m.frames[0]));
    expect_reference_conversion(file);
  }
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
