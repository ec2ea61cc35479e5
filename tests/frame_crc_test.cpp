// The frames' CRC-32s made from their rows' CRCs: the combination of two
// runs' CRCs against the CRC of both, and every frame's CRC against one
// computed bit by bit over its whole BMP file, however the frames are made.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "embedding/animj_embed.h"
#include "embedding/crc32.h"
#include "embedding/embedded_movie.h"
#include "support/anim_writer.h"
#include "support/files.h"
#include "support/frames.h"

using namespace fixture;

namespace {

const std::filesystem::path kSource = ANIMJ_SOURCE_DIR;

// By definition: the reflected polynomial, one bit at a time.
std::uint32_t crc32_by_bits(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    c ^= byte;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// A movie of w x h whose every frame differs from the one two before only
// in the picture rows `rows` (none: every frame the same), from pixel
// column `from` to before `to` (0: the row's end).
MovieSource movie_changing_rows(unsigned w, unsigned h, unsigned planes, std::vector<unsigned> rows,
                                std::uint32_t camg = 0, unsigned from = 0, unsigned to = 0) {
  MovieSource m = scene_movie(w, h, planes, 1);
  if (camg != 0) m.camg = camg;
  const Pixels first = m.frames[0];
  m.frames.clear();
  for (unsigned t = 0; t < 7; ++t) {
    Pixels frame = first;
    // Frames t and t + 2 differ wherever t differs from t + 2.
    for (const unsigned row : rows) {
      for (unsigned x = from; x < (to != 0 ? to : w); ++x) frame[row * w + x] = static_cast<std::uint8_t>((x * 3 + t * 5) % (1u << planes));
    }
    m.frames.push_back(frame);
  }
  return m;
}

// The example movies, the fuzz seeds, and movies built here whose deltas
// change the first row, the last row, both, or nothing, in rows with
// padding (21 pixels: 63 bytes of a 64-byte row) and without, and a few
// columns of rows of several pieces (64 pixels each) in the middle, at
// the end, or in HAM from there to the row's end.
std::vector<std::pair<std::string, Bytes>> crc_movies() {
  std::vector<std::pair<std::string, Bytes>> movies = sample_movies(kSource);
  movies.emplace_back("first row", write_movie(movie_changing_rows(21, 6, 2, {0})));
  movies.emplace_back("last row", write_movie(movie_changing_rows(21, 6, 2, {5})));
  movies.emplace_back("first and last rows", write_movie(movie_changing_rows(32, 5, 3, {0, 4})));
  movies.emplace_back("no row", write_movie(movie_changing_rows(21, 6, 2, {})));
  movies.emplace_back("HAM first row", write_movie(movie_changing_rows(40, 4, 6, {0}, 0x800)));
  movies.emplace_back("HAM last row", write_movie(movie_changing_rows(40, 4, 6, {3}, 0x800)));
  movies.emplace_back("middle columns", write_movie(movie_changing_rows(300, 5, 2, {0, 2}, 0, 120, 136)));
  movies.emplace_back("columns across pieces", write_movie(movie_changing_rows(300, 5, 2, {1, 4}, 0, 60, 70)));
  movies.emplace_back("end columns", write_movie(movie_changing_rows(301, 5, 2, {4}, 0, 290, 301)));
  movies.emplace_back("HAM middle columns", write_movie(movie_changing_rows(300, 4, 6, {1, 3}, 0x800, 130, 140)));
  movies.emplace_back("scene", write_movie(scene_movie(37, 9, 3, 9)));
  movies.emplace_back("wide scene", write_movie(scene_movie(333, 9, 4, 9)));
  return movies;
}

// How a test makes frame k: rendered and its CRC asked, rendered without
// it, played only, or rendered by the cursor alone (the rows unnoted).
enum class Step { kCrc, kNoCrc, kPlayOnly, kUnnoted };

struct Pattern {
  const char* name;
  std::vector<Step> steps;  // repeated over the frames
  int rewind_after = 0;     // not 0: rewinds once after this many frames
};

}  // namespace

TEST(Crc32Combine, EqualsTheCrcOfBothRunsAtEverySplit) {
  std::mt19937 random(43);
  for (const std::size_t size : {0u, 1u, 3u, 15u, 16u, 17u, 64u, 1000u, 4099u}) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::span<const std::uint8_t> all(bytes);
    for (std::size_t split = 0; split <= size; split += split < 20 ? 1 : 97) {
      SCOPED_TRACE(testing::Message() << size << " bytes split at " << split);
      const std::span<const std::uint8_t> a = all.first(split), b = all.subspan(split);
      const std::uint32_t want = crc32_by_bits(all);
      EXPECT_EQ(crc32_combine(crc32_by_bits(a), crc32_by_bits(b), b.size()), want);
      EXPECT_EQ(crc32_append(crc32_shift_for(b.size()), crc32_by_bits(a), crc32_by_bits(b)), want);
    }
  }
}

TEST(Crc32Combine, FoldsRunsOfOneSizeInOrder) {
  // The CRC of 300 rows of 1 284 bytes (a BMP row of 428 pixels), each
  // folded after the one before.
  std::mt19937 random(5);
  Bytes bytes(54 + 300 * 1284);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  const std::span<const std::uint8_t> all(bytes);
  const Crc32Shift shift = crc32_shift_for(1284);
  std::uint32_t crc = crc32_by_bits(all.first(54));
  for (std::size_t row = 0; row < 300; ++row) crc = crc32_append(shift, crc, crc32_by_bits(all.subspan(54 + row * 1284, 1284)));
  EXPECT_EQ(crc, crc32_by_bits(all));
}

TEST(FrameCrc, EveryFrameEqualsTheCrcOfItsWholeFileHoweverTheFramesAreMade) {
  const std::vector<Pattern> patterns = {
      {"every frame", {Step::kCrc}},
      {"every other frame's CRC", {Step::kCrc, Step::kNoCrc}},
      {"frames played between", {Step::kCrc, Step::kPlayOnly, Step::kPlayOnly, Step::kCrc, Step::kPlayOnly}},
      {"frames rendered unnoted between", {Step::kCrc, Step::kUnnoted, Step::kCrc, Step::kUnnoted, Step::kUnnoted}},
      {"rewound after three", {Step::kCrc}, 3},
  };
  for (const auto& [name, bytes] : crc_movies()) {
    for (const Pattern& pattern : patterns) {
      SCOPED_TRACE(name + ", " + pattern.name);
      EmbeddedMovie movie;
      const EmbeddedOpening opened = open_embedded_movie(bytes, name, movie);
      if (opened.status != EMBEDDED_READY) continue;  // a seed that does not load
      int made = 0;
      bool rewound = false;
      for (std::size_t k = 0;; ++k) {
        const Step step = pattern.steps[k % pattern.steps.size()];
        if (step == Step::kPlayOnly) {
          if (!embedded_play_frame(movie)) break;
          EXPECT_EQ(embedded_frame_crc32(movie), 0u);
          continue;
        }
        if (!(step == Step::kUnnoted ? next_frame(movie.run) : embedded_next_frame(movie))) break;
        if (step != Step::kNoCrc) {
          SCOPED_TRACE(testing::Message() << "frame " << movie.run.frame);
          ASSERT_EQ(embedded_frame_crc32(movie), crc32_by_bits(embedded_frame_bmp(movie)));
        }
        if (++made == pattern.rewind_after && !rewound) {
          rewound = true;
          ASSERT_EQ(rewind_frames(movie.run), 1);
        }
      }
      EXPECT_EQ(movie.run.frame, movie.movie ? frame_count(*movie.movie) : 0);
    }
  }
}

TEST(FrameCrc, TheCFunctionsGiveTheWholeFilesCrcAfterFramesPlayedOnly) {
  const Bytes bytes = write_movie(movie_changing_rows(21, 6, 2, {0, 5}));
  AnimjSession* session = animj_session_new();
  ASSERT_NE(session, nullptr);
  std::copy(bytes.begin(), bytes.end(), animj_input(session, static_cast<std::uint32_t>(bytes.size())));
  ASSERT_EQ(animj_open(session, "rows.anim"), ANIMJ_READY);
  ASSERT_EQ(animj_play_frame(session), 1);
  ASSERT_EQ(animj_play_frame(session), 1);
  EXPECT_EQ(animj_frame(session), 2);
  EXPECT_EQ(animj_bmp(session), nullptr);
  while (animj_next_frame(session)) {
    SCOPED_TRACE(testing::Message() << "frame " << animj_frame(session));
    ASSERT_EQ(animj_bmp_crc32(session), crc32_by_bits({animj_bmp(session), animj_bmp_size(session)}));
  }
  AnimjFacts facts{};
  animj_facts(session, &facts);
  EXPECT_EQ(animj_frame(session), facts.frames);
  EXPECT_EQ(animj_play_frame(session), 0);
  animj_session_free(session);
}
