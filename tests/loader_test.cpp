// The loader: the code of the step each damaged file fails at, which
// files can be opened, the record a movie fills (header, palette, mode
// word, deltas and sequence), and huge claims that cost only what the file
// holds.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "support/load.h"
#include "support/scratch.h"

using namespace fixture;

namespace {


Bytes standard_movie() {
  return movie_of(plain_first_frame(16, 2, 1), {empty_delta(), ansq_chunk({{0, 1}, {0, 1}})});
}

Bytes without_body() { return form("ILBM", {bmhd_chunk({})}); }

Bytes delta_with(const Bytes& anhd, const Bytes& between) {
  std::vector<Bytes> chunks{anhd};
  if (!between.empty()) chunks.push_back(between);
  chunks.push_back(chunk("DLTA", be16s({0})));
  return form("ILBM", chunks);
}

}  // namespace

TEST(LoadMovie, ReportsTheCodeOfTheFailingStep) {
  Bmhd zero_width;
  zero_width.w = 0;
  Bmhd nine_planes;
  nine_planes.planes = 9;
  Bmhd compression_2;
  compression_2.compression = 2;
  const Bytes anhd_j = chunk("ANHD", Bytes{'J', 0});
  const Bytes ansq2 = ansq_chunk({{0, 1}, {0, 1}});
  const Bytes plain = plain_first_frame(16, 2, 1);
  struct Case {
    const char* name;
    Bytes file;
    LoadResult want;
  };
  const std::vector<Case> cases = {
      {"valid", standard_movie(), LOAD_OK},
      {"a single picture", plain, LOAD_NOT_ANIM},
      {"twelve bytes short", Bytes{'F', 'O', 'R', 'M', 0, 0}, LOAD_NOT_ANIM},
      {"first form not ILBM", movie_of(form("PBM ", {}), {}), LOAD_BAD_FIRST_FRAME},
      {"nothing after the header", anim({}), LOAD_BAD_FIRST_FRAME},
      {"first form size of 2^31", movie_of(chunk_with_size("FORM", 0x80000000u, Bytes{'I', 'L', 'B', 'M'}), {}),
       LOAD_BAD_FIRST_FRAME},
      {"chunk size of 2^31",
       movie_of(form("ILBM", {chunk_with_size("ABCD", 0xFFFFFFF0u, {})}), {}), LOAD_BAD_FIRST_FRAME},
      {"no body, no bmhd", movie_of(form("ILBM", {chunk("ABCD", {1, 2, 3})}), {}), LOAD_NO_BODY},
      {"no body", movie_of(without_body(), {empty_delta(), ansq2}), LOAD_NO_BODY},
      {"chunk header cut short", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 30, 'A', 'N', 'I', 'M', 'F', 'O', 'R', 'M',
                                       0, 0, 0, 20, 'I', 'L', 'B', 'M', 'B', 'O', 'D'},
       LOAD_NO_BODY},
      {"bmhd after body", movie_of(form("ILBM", {chunk("BODY", Bytes(2)), bmhd_chunk({})}), {}), LOAD_NO_BMHD},
      {"width 0", movie_of(form("ILBM", {bmhd_chunk(zero_width), chunk("BODY", {})}), {empty_delta(), ansq2}),
       LOAD_NO_BMHD},
      {"nine planes", movie_of(form("ILBM", {bmhd_chunk(nine_planes), chunk("BODY", {})}), {}),
       LOAD_TOO_MANY_PLANES},
      {"chunk after the body", movie_of(form("ILBM", {bmhd_chunk({}), chunk("BODY", Bytes(2)), chunk("ABCD", {})}),
                                        {empty_delta(), ansq2}),
       LOAD_NO_DELTAS},
      {"no delta", movie_of(plain, {ansq2, Bytes(16, 0)}), LOAD_NO_DELTAS},
      {"ends after the last delta", movie_of(plain, {empty_delta()}), LOAD_NO_DELTAS},
      {"ansq of one entry at the end", movie_of(plain, {empty_delta(), ansq_chunk({{0, 1}})}), LOAD_NO_DELTAS},
      {"delta form size of 2^31",
       movie_of(plain, {chunk_with_size("FORM", 0x80000000u, Bytes{'I', 'L', 'B', 'M', 'A', 'N', 'H', 'D'}),
                        Bytes(16, 0)}),
       LOAD_NO_DELTAS},
      {"method other than J", movie_of(plain, {delta_form(be16s({0}), 'I'), ansq2}), LOAD_BAD_DELTA},
      {"chunk between anhd and dlta", movie_of(plain, {delta_with(anhd_j, chunk("ABCD", {})), ansq2}),
       LOAD_BAD_DELTA},
      {"dlta size of 2^31",
       movie_of(plain, {form("ILBM", {anhd_j, chunk_with_size("DLTA", 0x80000000u, {})}), ansq2}), LOAD_BAD_DELTA},
      {"a form whose first chunk isn't anhd",
       movie_of(plain, {empty_delta(), form("ILBM", {chunk("ABCD", {}), chunk("EFGH", {})}), ansq2}),
       LOAD_NO_ANSQ},
      {"no ansq", movie_of(plain, {empty_delta(), chunk("ANSX", Bytes(8))}), LOAD_NO_ANSQ},
      {"ansq size of 2^31", movie_of(plain, {empty_delta(), chunk_with_size("ANSQ", 0x80000000u, Bytes(8))}),
       LOAD_NO_ANSQ},
      {"compression 2",
       movie_of(form("ILBM", {bmhd_chunk(compression_2), chunk("BODY", Bytes(2))}), {empty_delta(), ansq2}),
       LOAD_UNDECODABLE},
      {"body too short", movie_of(form("ILBM", {bmhd_chunk({.w = 16, .h = 2}), chunk("BODY", Bytes(1))}),
                                  {empty_delta(), ansq2}),
       LOAD_UNDECODABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadResult code = LOAD_OK;
    MoviePtr movie = load_bytes(c.file, &code);
    EXPECT_EQ(code, c.want);
    EXPECT_EQ(movie != nullptr, c.want == LOAD_OK);
  }
}

TEST(LoadMovie, OnlyRegularFilesCanBeOpened) {
  TempDir dir;
  LoadResult code = LOAD_OK;
#if defined(_WIN32)
  const std::string refused[] = {dir.file("absent.anim"), dir.path().string(), "NUL"};
#else
  // A FIFO with no writer must not hold the loader in the open.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::string refused[] = {dir.file("absent.anim"), dir.path().string(), dir.file("fifo"), "/dev/null"};
#endif
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    code = LOAD_OK;
    EXPECT_EQ(load_movie(name, &code), nullptr);
    EXPECT_EQ(code, LOAD_CANT_OPEN);
  }
  write_file(dir.file("empty.anim"), {});
  EXPECT_EQ(load_movie(dir.file("empty.anim"), &code), nullptr);
  EXPECT_EQ(code, LOAD_NOT_ANIM);
  write_file(dir.file("good.anim"), standard_movie());
  MoviePtr movie = load_movie(dir.file("good.anim"), &code);
  EXPECT_EQ(code, LOAD_OK);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->path, dir.file("good.anim"));
  EXPECT_EQ(Bytes(movie->file_bytes.begin(), movie->file_bytes.end()), standard_movie());
}

TEST(LoadMovie, FillsTheRecord) {
  // Odd-sized unknown chunks before the body are skipped with their pad.
  Bmhd header{.w = 17, .h = 3, .planes = 2, .masking = 0, .compression = 0, .x = -2, .y = 5,
              .transparent = 0x1234, .x_aspect = 10, .y_aspect = 11, .page_width = -320, .page_height = 256};
  const Bytes body(3 * 2 * 4, 0);
  const Bytes dlta = be16s({1, 0, 1, 1, 5, 0xAABB, 0});
  const Bytes file = anim({form("ILBM", {chunk("ABCD", {1, 2, 3}), bmhd_chunk(header), chunk("DPI ", {9}),
                                         camg_chunk(0x4), chunk("BODY", body)}),
                           empty_delta(), delta_form(dlta), ansq_chunk({{1, 5}, {0, -1}, {7, 0x7FFF}}),
                           Bytes{'j', 'u', 'n', 'k'}});
  LoadResult code = LOAD_NO_MEMORY;
  MoviePtr movie = load_bytes(file, &code);
  ASSERT_EQ(code, LOAD_OK);
  const BitMapHeader& h = movie->bmhd;
  EXPECT_EQ(h.w, 17);
  EXPECT_EQ(h.h, 3);
  EXPECT_EQ(h.x, -2);
  EXPECT_EQ(h.y, 5);
  EXPECT_EQ(h.nPlanes, 2);
  EXPECT_EQ(h.transparentColor, 0x1234);
  EXPECT_EQ(h.xAspect, 10);
  EXPECT_EQ(h.yAspect, 11);
  EXPECT_EQ(h.pageWidth, -320);
  EXPECT_EQ(h.pageHeight, 256);
  EXPECT_EQ(movie->view_modes, 0x4u);
  EXPECT_EQ(movie->row_bytes, 4);
  ASSERT_EQ(movie->delta_count, 2);
  EXPECT_EQ(movie->deltas[1].size, dlta.size());
  EXPECT_EQ(Bytes(movie->deltas[1].data.begin(), movie->deltas[1].data.end()), dlta);
  ASSERT_EQ(movie->sequence_count, 3);
  EXPECT_EQ(sequence_entry(*movie, 0).delta_index, 1);
  EXPECT_EQ(sequence_entry(*movie, 1).duration, -1);
  EXPECT_EQ(sequence_entry(*movie, 2).duration, 0x7FFF);
  EXPECT_EQ(movie->front.size(), 24u);
  EXPECT_EQ(movie->front, movie->back);
}

TEST(LoadMovie, Palettes) {
  struct Case {
    const char* name;
    unsigned planes;
    std::vector<Bytes> chunks;
    int want_count;
    std::vector<std::pair<int, Rgb>> want_entries;
  };
  std::vector<Rgb> thirty_two(32, Rgb{1, 2, 3});
  thirty_two[0] = {255, 129, 1};
  const std::vector<Case> cases = {
      {"256 greys", 8, {}, 256, {{0, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {1, 1, 1}}, {3, {2, 2, 2}}, {255, {254, 254, 254}}}},
      {"16 greys", 4, {}, 16, {{1, {15, 15, 15}}, {8, {127, 127, 127}}, {15, {239, 239, 239}}}},
      {"2 greys", 1, {}, 2, {{1, {127, 127, 127}}}},
      {"no planes", 0, {}, 1, {{0, {0, 0, 0}}}},
      {"grey ramp halved", 5, {camg_chunk(0x80)}, 64, {{31, {247, 247, 247}}, {63, {123, 123, 123}}}},
      {"32 entries halved", 5, {cmap_chunk(thirty_two), camg_chunk(0x80)}, 64,
       {{0, {255, 129, 1}}, {32, {127, 64, 0}}, {33, {0, 1, 1}}}},
      {"ham halves too", 6, {cmap_chunk(thirty_two), camg_chunk(0x880)}, 64, {{32, {127, 64, 0}}}},
      {"5-byte cmap", 1, {chunk("CMAP", {10, 20, 30, 40, 50})}, 2, {{0, {10, 20, 30}}, {1, {40, 50, 0}}}},
      {"a later cmap wins", 1, {cmap_chunk({{1, 1, 1}}), cmap_chunk({{2, 2, 2}, {3, 3, 3}})}, 2, {{0, {2, 2, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadResult code = LOAD_NO_MEMORY;
    MoviePtr movie = load_bytes(anim({plain_first_frame(16, 1, c.planes, c.chunks), empty_delta(),
                                      ansq_chunk({{0, 1}, {0, 1}})}),
                                &code);
    ASSERT_EQ(code, LOAD_OK);
    EXPECT_EQ(movie->palette_count, c.want_count);
    ASSERT_GE(movie->palette.size(), 3u * static_cast<std::size_t>(c.want_count));
    for (auto [i, rgb] : c.want_entries) {
      const std::uint8_t* e = movie->palette.data() + 3 * i;
      EXPECT_EQ((Rgb{e[0], e[1], e[2]}), rgb) << "entry " << i;
    }
  }
}

TEST(LoadMovie, ModeWordAndHeaderChunksOfOtherSizes) {
  struct Case {
    const char* name;
    std::vector<Bytes> camg;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"4 bytes", {chunk("CAMG", {0x00, 0x01, 0x08, 0x04})}, 0x10804},
      {"2 bytes", {chunk("CAMG", {0x08, 0x80})}, 0x880},
      {"6 bytes, the rest skipped", {chunk("CAMG", {0, 0, 0x08, 0, 0xFF, 0xFF})}, 0x800},
      // A later CAMG sets as many low bytes as it holds: none when empty.
      {"empty", {chunk("CAMG", {})}, 0},
      {"empty after 4 bytes", {camg_chunk(0x884), chunk("CAMG", {})}, 0x884},
      {"4 bytes after empty", {chunk("CAMG", {}), camg_chunk(0x80)}, 0x80},
      {"2 bytes after 4", {camg_chunk(0x00021804), chunk("CAMG", {0x00, 0x80})}, 0x00020080},
      {"1 byte and its pad after 4", {camg_chunk(0x00021804), chunk("CAMG", {0x08})}, 0x00020800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadResult code = LOAD_NO_MEMORY;
    MoviePtr movie =
        load_bytes(anim({plain_first_frame(16, 1, 1, c.camg), empty_delta(), ansq_chunk({{0, 1}, {0, 1}})}), &code);
    ASSERT_EQ(code, LOAD_OK);
    EXPECT_EQ(movie->view_modes, c.want);
  }

  // A 24-byte BMHD: the first 20 bytes are the header.
  Bytes long_bmhd = bmhd_chunk({.w = 32, .h = 1, .planes = 1});
  long_bmhd.erase(long_bmhd.begin(), long_bmhd.begin() + 8);
  long_bmhd.insert(long_bmhd.end(), {9, 9, 9, 9});
  const Bytes file = anim({form("ILBM", {chunk("BMHD", long_bmhd), chunk("BODY", Bytes(4))}), empty_delta(),
                           ansq_chunk({{0, 1}, {0, 1}})});
  LoadResult code = LOAD_NO_MEMORY;
  MoviePtr movie = load_bytes(file, &code);
  ASSERT_EQ(code, LOAD_OK);
  EXPECT_EQ(movie->bmhd.w, 32);
  EXPECT_EQ(movie->row_bytes, 4);
}

TEST(LoadMovie, RowBytesFollowTheWidth) {
  const std::pair<unsigned, int> cases[] = {{1, 2}, {16, 2}, {17, 4}, {320, 40}, {65535, 8192}};
  for (auto [width, want] : cases) {
    SCOPED_TRACE(width);
    LoadResult code = LOAD_NO_MEMORY;
    MoviePtr movie = load_bytes(anim({plain_first_frame(width, 1, 1), empty_delta(), ansq_chunk({{0, 1}, {0, 1}})}),
                                &code);
    ASSERT_EQ(code, LOAD_OK);
    EXPECT_EQ(movie->row_bytes, want);
  }
}

TEST(LoadMovie, SequenceSizes) {
  const Bytes first = plain_first_frame(16, 1, 1);
  struct Case {
    const char* name;
    Bytes tail;
    int want_count;
  };
  Bytes ten = chunk("ANSQ", be16s({2, 3, 4, 5, 6}));
  Bytes huge = chunk_with_size("ANSQ", 4000, be16s({1, 2, 3, 4}));
  const std::vector<Case> cases = {
      {"size 10 gives two entries", ten, 2},
      {"empty, followed by padding", chunk("ANSQ", {}) + Bytes(8), 0},
      {"one entry, followed by padding", ansq_chunk({{3, 4}}) + Bytes(4), 1},
      {"more entries than the file holds", huge, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadResult code = LOAD_NO_MEMORY;
    MoviePtr movie = load_bytes(anim({first, empty_delta(), c.tail}), &code);
    ASSERT_EQ(code, LOAD_OK);
    EXPECT_EQ(movie->sequence_count, c.want_count);
  }
  LoadResult code = LOAD_NO_MEMORY;
  MoviePtr movie = load_bytes(anim({first, empty_delta(), huge}), &code);
  ASSERT_EQ(code, LOAD_OK);
  EXPECT_EQ(sequence_entry(*movie, 0).delta_index, 1);
  EXPECT_EQ(sequence_entry(*movie, 1).delta_index, 3);
  EXPECT_EQ(sequence_entry(*movie, 999).delta_index, 0);
  EXPECT_EQ(sequence_entry(*movie, 999).duration, 0);
  EXPECT_LE(movie->sequence.size(), 2u);  // only what the file holds is stored
}

TEST(LoadMovie, SequenceEntryCutByTheEndOfTheFile) {
  // ANSQ size 16 announces four entries: (1, 5), (2, 7), then a third that
  // the file holds only in part (the file ends there, no pad byte
  // follows). It keeps the bytes it has; the missing bytes, and the fourth
  // entry, are zero.
  const Bytes first = plain_first_frame(16, 1, 1);
  struct Case {
    const char* name;
    Bytes cut;
    SequenceEntry want;
  };
  const Case cases[] = {
      {"after 1 byte", {0x01}, {0x0100, 0}},
      {"after 2 bytes", {0x00, 0x02}, {2, 0}},
      {"after 3 bytes", {0x01, 0x02, 0x03}, {0x0102, 0x0300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadResult code = LOAD_NO_MEMORY;
    MoviePtr movie =
        load_bytes(anim({first, empty_delta()}) + chunk_with_size("ANSQ", 16, {}) + be16s({1, 5, 2, 7}) + c.cut, &code);
    ASSERT_EQ(code, LOAD_OK);
    ASSERT_EQ(movie->sequence_count, 4);
    EXPECT_EQ(sequence_entry(*movie, 1).duration, 7);
    EXPECT_EQ(sequence_entry(*movie, 2).delta_index, c.want.delta_index);
    EXPECT_EQ(sequence_entry(*movie, 2).duration, c.want.duration);
    EXPECT_EQ(sequence_entry(*movie, 3).delta_index, 0);
    EXPECT_EQ(sequence_entry(*movie, 3).duration, 0);
  }
}

TEST(LoadMovie, OddDeltaKeepsItsPadByte) {
  const Bytes dlta{0, 0, 0, 0, 0, 0, 0};
  LoadResult code = LOAD_NO_MEMORY;
  MoviePtr movie = load_bytes(anim({plain_first_frame(16, 1, 1), delta_form(dlta), ansq_chunk({{0, 1}, {0, 1}})}),
                              &code);
  ASSERT_EQ(code, LOAD_OK);
  EXPECT_EQ(movie->deltas[0].size, 7u);
  EXPECT_EQ(movie->deltas[0].data.size(), 8u);
}

TEST(LoadMovie, HugeClaimsCostOnlyWhatTheFileHolds) {
  // A 4 GiB-ish BODY in a tiny file is read short: the body block is only
  // as large as the bytes that are there, and the load ends at the count.
  Bytes file = anim({form("ILBM", {bmhd_chunk({}), chunk_with_size("BODY", 0x7FFFFFFF, Bytes(16))})});
  LoadResult code = LOAD_OK;
  EXPECT_EQ(load_bytes(file, &code), nullptr);
  EXPECT_EQ(code, LOAD_NO_DELTAS);

  // A CMAP that claims 2 GiB: the file ends inside it, so no body follows.
  file = anim({form("ILBM", {bmhd_chunk({}), chunk_with_size("CMAP", 0x7FFFFFFE, Bytes(30))})});
  EXPECT_EQ(load_bytes(file, &code), nullptr);
  EXPECT_EQ(code, LOAD_NO_BODY);
}
