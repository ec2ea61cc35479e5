// The frame run's rendering: the vector plane conversion against the
// one-column form, and the two images that follow the planar buffers
// against the reference decoder, frame by frame, through damaged and
// wrapping deltas in every mode.
#include <gtest/gtest.h>

#include <random>

#include "frames/frame_cursor.h"
#include "output/colouring.h"
#include "output/frame_render.h"
#include "output/scalar_plane_conversion.h"
#include "support/load.h"
#include "support/reference.h"
#include "support/reference_decoder.h"

using namespace fixture;

TEST(PlanesToValues, VectorPathEqualsOneColumnAtATime) {
  std::mt19937 random(7);
  for (unsigned planes = 0; planes <= 8; ++planes) {
    for (std::size_t row_bytes : {2u, 14u, 16u, 18u, 34u, 80u, 200u}) {
      SCOPED_TRACE(testing::Message() << planes << " planes, " << row_bytes << " bytes");
      std::vector<Bytes> rows(8, Bytes(row_bytes, 0));
      for (unsigned k = 0; k < planes; ++k) {
        for (auto& b : rows[k]) b = static_cast<std::uint8_t>(random());
      }
      const std::uint8_t* plane_rows[8];
      for (int k = 0; k < 8; ++k) plane_rows[k] = rows[static_cast<std::size_t>(k)].data();
      // By definition: pixel x has bit k from bit 7 - x % 8 of plane k's byte x / 8.
      Bytes want(8 * row_bytes);
      for (std::size_t x = 0; x < want.size(); ++x) {
        for (unsigned k = 0; k < 8; ++k) want[x] |= static_cast<std::uint8_t>(((rows[k][x / 8] >> (7 - x % 8)) & 1) << k);
      }
      Bytes vector(8 * row_bytes, 0xEE), scalar(8 * row_bytes, 0xEE);
      planes_to_values(plane_rows, 0, row_bytes, row_bytes, vector.data());
      planes_to_values_scalar(plane_rows, 0, row_bytes, scalar.data());
      EXPECT_EQ(vector, want);
      EXPECT_EQ(scalar, want);
      // A span of columns gets its values; any other value it writes is
      // right too. Spans shorter and longer than a vector step, at the
      // start, the middle and the end of the row.
      const std::pair<std::size_t, std::size_t> spans[] = {
          {row_bytes / 3, row_bytes - row_bytes / 5}, {0, 1}, {row_bytes - 1, row_bytes}, {row_bytes / 2, row_bytes / 2 + 1},
          {row_bytes / 4, std::min(row_bytes, row_bytes / 4 + 17)}};
      for (const auto& [first, end] : spans) {
        Bytes part(8 * row_bytes, 0xEE);
        planes_to_values(plane_rows, first, end, row_bytes, part.data());
        for (std::size_t x = 0; x < part.size(); ++x) {
          if (x >= 8 * first && x < 8 * end) {
            ASSERT_EQ(part[x], want[x]) << x;
          } else if (part[x] != 0xEE) {
            ASSERT_EQ(part[x], want[x]) << x;
          }
        }
      }
    }
  }
}

namespace {

// A random first picture (plain rows) and random deltas: blocks of both
// types, stores and XOR, entries that run past the end of a plane row,
// now and then an entry past the picture or an unknown block type, and a
// sequence that names deltas at random, some of them missing.
Bytes random_movie(std::mt19937& random, unsigned w, unsigned h, unsigned planes, std::uint32_t camg) {
  const unsigned row_bytes = plane_row_bytes(w);
  auto next = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  Bytes body(std::size_t{h} * planes * row_bytes);
  for (auto& b : body) b = static_cast<std::uint8_t>(random());
  std::vector<Rgb> palette(next(2) == 0 ? 40 : 256);
  for (auto& c : palette) c = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                               static_cast<std::uint8_t>(random())};
  Bmhd header;
  header.w = w;
  header.h = h;
  header.planes = planes;
  std::vector<Bytes> parts{form("ILBM", {bmhd_chunk(header), camg_chunk(camg), cmap_chunk(palette), chunk("BODY", body)})};
  const unsigned deltas = 6;
  for (unsigned d = 0; d < deltas; ++d) {
    Bytes data;
    for (unsigned block = 0, blocks = 1 + next(4); block < blocks; ++block) {
      const bool type2 = next(2) == 0;
      const unsigned rows = 1 + next(3), bytes = type2 ? 1 + next(6) : 1, positions = 1 + next(5);
      append(data, be16s({type2 ? 2u : 1u, next(2), rows}));
      if (type2) append(data, be16s({bytes}));
      append(data, be16s({positions}));
      for (unsigned e = 0; e < positions; ++e) {
        const unsigned limit = next(40) == 0 ? 0xFFFF : row_bytes * (h > rows ? h - rows + 1 : 1);
        append(data, be16s({next(limit)}));
        for (unsigned i = 0; i < rows * planes * bytes; ++i) data.push_back(static_cast<std::uint8_t>(random()));
      }
      if ((positions & rows & bytes & planes & 1) != 0) data.push_back(0);
    }
    append(data, be16s({next(30) == 0 ? 9u : 0u}));
    parts.push_back(delta_form(data));
  }
  std::vector<std::pair<int, int>> sequence;
  for (unsigned j = 0; j < 12; ++j) sequence.push_back({static_cast<int>(next(deltas + 1)) - (next(8) == 0 ? 3 : 0), 1});
  parts.push_back(ansq_chunk(sequence));
  return anim(parts);
}

}  // namespace

TEST(FrameRender, EveryFrameAsTheReferenceDecoderShowsIt) {
  struct Case {
    unsigned w, h, planes;
    std::uint32_t camg;
  };
  const Case cases[] = {{21, 5, 3, 0}, {200, 7, 8, 0}, {640, 4, 5, 0}, {130, 6, 6, 0x80},
                        {77, 5, 6, 0x800}, {640, 3, 8, 0x800}, {48, 4, 1, 0}, {16, 3, 0, 0}};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.planes << ", mode " << c.camg << ", round "
                                      << round);
      const Bytes file = random_movie(random, c.w, c.h, c.planes, c.camg);
      const DecodedMovie want = decode_reference(file, 100);
      LoadResult code = LOAD_OK;
      MoviePtr movie = load_bytes(file, &code);
      ASSERT_EQ(code, LOAD_OK);
      ASSERT_EQ(want.load_code, 0);
      FrameRender render;
      ASSERT_EQ(create_frame_render(*movie, render), 1);
      for (std::int64_t k = 1; k <= frame_count(*movie); ++k) {
        if (k > 1) play_frame(*movie, render, k);
        const Dib& shown = render_front(render, *movie);
        ASSERT_EQ(Bytes(shown.file.begin(), shown.file.end()), expected_bmp(c.w, c.h, want.frames[static_cast<std::size_t>(k - 1)])) << "frame " << k;
      }
    }
  }
}
