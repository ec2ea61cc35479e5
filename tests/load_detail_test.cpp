// The loader's failure detail: for each damaged file, built in code, the
// code (the same through the overloads with and without the detail) and
// the one line that says what the load found; the reasons a named file
// cannot be opened; and memory that cannot be had.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>

#include "support/load.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace fixture;

namespace {


Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The first `n` bytes of `bytes`: a file cut short.
Bytes first_bytes(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n));
}


// A first frame of one row, 16 pixels, one plane and the given body.
Bytes one_row_frame(unsigned h, unsigned masking, unsigned compression, const Bytes& body) {
  return form("ILBM",
              {bmhd_chunk({.w = 16, .h = h, .planes = 1, .masking = masking, .compression = compression}),
               chunk("BODY", body)});
}

// The 40-byte ANHD of a delta of `method`.
Bytes anhd(std::uint8_t method) {
  Bytes data(40, 0);
  data[0] = method;
  return chunk("ANHD", data);
}

// What each face checks of a detail: one line, lower-case first, empty
// exactly with LOAD_OK.
void expect_well_formed(LoadResult code, const std::string& detail) {
  if (code == LOAD_OK) {
    EXPECT_EQ(detail, "");
    return;
  }
  ASSERT_FALSE(detail.empty());
  EXPECT_EQ(detail.find('\n'), std::string::npos);
  EXPECT_EQ(detail.find('\r'), std::string::npos);
  EXPECT_TRUE(detail[0] >= 'a' && detail[0] <= 'z') << detail;
}

}  // namespace

TEST(LoadDetail, SaysWhatEachDamagedFileHolds) {
  // The offsets: a plain first frame of 16 x 2, one plane, takes bytes 12
  // to 64 (its BMHD chunk at 24, its BODY chunk at 52, the BODY's data at
  // 60); an empty delta takes 70 bytes (FORM header, ANHD chunk at +12,
  // DLTA chunk at +60); the ANSQ of two entries 16.
  const Bytes plain = plain_first_frame(16, 2, 1);
  const Bytes delta = empty_delta();
  const Bytes ansq2 = ansq_chunk({{0, 1}, {0, 1}});
  const Bytes anhd_j = chunk("ANHD", Bytes{'J', 0});
  const Bytes good = movie_of(plain, {delta, ansq2});
  ASSERT_EQ(good.size(), 150u);

  // A delta whose FORM claims 16 bytes less than it holds: the count of
  // the deltas looks inside its ANHD for the next one, the reader then
  // walks its chunks to their end at 134.
  Bytes short_claim = delta;
  short_claim[7] = 62 - 16;
  // A delta whose FORM claims only "ILBM" and "ANHD", followed by an ANHD
  // size of 8, the method, 7 more bytes and a DLTA chunk identifier with no
  // size: the file ends at 96.
  const Bytes cut_dlta_header = chunk_with_size("FORM", 8, text("ILBMANHD")) + be16s({0, 8}) +
                                Bytes{'J', 0, 0, 0, 0, 0, 0, 0} + text("DLTA");
  // A delta with one more chunk after its DLTA, which the reader meets
  // where the next delta should be.
  const Bytes with_tail = form("ILBM", {anhd('J'), chunk("DLTA", be16s({0})), chunk("XTRA", {})});
  const Bytes with_form_tail =
      form("ILBM", {anhd('J'), chunk("DLTA", be16s({0})), form("8SVX", {chunk("VHDR", Bytes(20))})});

  struct Case {
    const char* name;
    Bytes file;
    LoadResult want;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"valid", good, LOAD_OK, ""},

      // Not an ANIM at all.
      {"an empty file", {}, LOAD_NOT_ANIM, "an empty file"},
      {"a single picture", plain, LOAD_NOT_ANIM, "a single IFF ILBM picture, not an ANIM movie"},
      {"twelve bytes short", Bytes{'F', 'O', 'R', 'M', 0, 0}, LOAD_NOT_ANIM,
       "the file ends at byte 6, inside the FORM ANIM header"},
      {"a GIF", text("GIF89a") + Bytes{1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF}, LOAD_NOT_ANIM,
       R"(not an IFF ANIM file (it starts with "GIF89a\x01\x00\x01\x00\x80\x00"))"},
      {"a few bytes of text", text("hi\n"), LOAD_NOT_ANIM, R"(not an IFF ANIM file (it starts with "hi\x0A"))"},
      {"quote and backslash", text("\"a\\b\" not IFF"), LOAD_NOT_ANIM,
       R"(not an IFF ANIM file (it starts with "\x22a\x5Cb\x22 not IF"))"},
      {"another FORM type", chunk("FORM", text("8SVX")), LOAD_NOT_ANIM,
       R"(not an IFF ANIM file (it starts with "FORM\x00\x00\x00\x048SVX"))"},

      // The first picture.
      {"nothing after the header", anim({}), LOAD_BAD_FIRST_FRAME, "the file ends at byte 12, before the first picture"},
      {"first picture header cut", anim({}) + text("FORM") + Bytes{0, 0}, LOAD_BAD_FIRST_FRAME,
       "the file ends at byte 18, inside the first picture that starts at byte 12"},
      {"first form not ILBM", movie_of(form("PBM ", {}), {}), LOAD_BAD_FIRST_FRAME,
       R"(the first picture at byte 12 is a FORM "PBM ", not a FORM ILBM)"},
      {"a chunk where the first picture should be", anim({bmhd_chunk({}), chunk("BODY", Bytes(2))}),
       LOAD_BAD_FIRST_FRAME, R"(found "BMHD" at byte 12 where the first picture should be)"},
      {"first form size of 2^31", movie_of(chunk_with_size("FORM", 0x80000000u, text("ILBM")), {}),
       LOAD_BAD_FIRST_FRAME,
       "the first picture's FORM at byte 12 gives a size of 2147483648; sizes of 2^31 and more are refused"},
      {"chunk size of 2^31", movie_of(form("ILBM", {chunk_with_size("ABCD", 0xFFFFFFF0u, {})}), {}),
       LOAD_BAD_FIRST_FRAME,
       R"(the first picture's "ABCD" chunk at byte 24 gives a size of 4294967280; sizes of 2^31 and more are refused)"},
      {"an identifier of other bytes", movie_of(form("ILBM", {chunk_with_size("AB\x01\xFF", 0x80000000u, {})}), {}),
       LOAD_BAD_FIRST_FRAME,
       R"(the first picture's "AB\x01\xFF" chunk at byte 24 gives a size of 2147483648; sizes of 2^31 and more are refused)"},
      {"no body, no bmhd", movie_of(form("ILBM", {chunk("ABCD", {1, 2, 3})}), {}), LOAD_NO_BODY,
       "the first picture has no BODY chunk"},
      {"no body", movie_of(form("ILBM", {bmhd_chunk({})}), {delta, ansq2}), LOAD_NO_BODY,
       "the first picture has no BODY chunk"},
      {"chunk header cut short",
       Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 30, 'A', 'N', 'I', 'M', 'F', 'O', 'R', 'M',
             0, 0, 0, 20, 'I', 'L', 'B', 'M', 'B', 'O', 'D'},
       LOAD_NO_BODY, "the file ends at byte 27, before the first picture's BODY chunk"},
      {"a cmap of 2 GiB", anim({form("ILBM", {bmhd_chunk({}), chunk_with_size("CMAP", 0x7FFFFFFEu, Bytes(30))})}),
       LOAD_NO_BODY, R"(the file ends at byte 90, inside the first picture's "CMAP" chunk that starts at byte 52)"},
      {"bmhd after body", movie_of(form("ILBM", {chunk("BODY", Bytes(2)), bmhd_chunk({})}), {}), LOAD_NO_BMHD,
       "the first picture has no BMHD chunk before its BODY"},
      {"width 0", movie_of(form("ILBM", {bmhd_chunk({.w = 0}), chunk("BODY", {})}), {delta, ansq2}), LOAD_NO_BMHD,
       "the BMHD gives a width of 0"},
      {"nine planes", movie_of(form("ILBM", {bmhd_chunk({.planes = 9}), chunk("BODY", {})}), {}),
       LOAD_TOO_MANY_PLANES, "the picture has 9 bitplanes; at most 8 are read"},

      // Counting the deltas.
      {"chunk after the body",
       movie_of(form("ILBM", {bmhd_chunk({}), chunk("BODY", Bytes(2)), chunk("ABCD", {})}), {delta, ansq2}),
       LOAD_NO_DELTAS,
       R"(the first picture goes on after its BODY with "ABCD" at byte 62; the BODY must be its last chunk)"},
      {"no delta", movie_of(plain, {ansq2, Bytes(16, 0)}), LOAD_NO_DELTAS,
       R"(found "ANSQ" at byte 64 where the first delta should be)"},
      {"ends after the first picture", movie_of(plain, {}), LOAD_NO_DELTAS,
       "the file ends at byte 64, before the first delta"},
      {"a body of 2 GiB", anim({form("ILBM", {bmhd_chunk({}), chunk_with_size("BODY", 0x7FFFFFFFu, Bytes(16))})}),
       LOAD_NO_DELTAS, "the file ends at byte 76, inside the BODY that starts at byte 52"},
      {"two stray bytes after the first picture", movie_of(plain, {Bytes{1, 2}}), LOAD_NO_DELTAS,
       "the file ends at byte 66, only 2 bytes after the first picture (the reader needs at least 16 there)"},
      {"the first delta's header cut", movie_of(plain, {first_bytes(delta, 12)}), LOAD_NO_DELTAS,
       "the file ends at byte 76, inside the delta that starts at byte 64"},
      {"the first delta of another FORM type", movie_of(plain, {form("8SVX", {chunk("VHDR", Bytes(20))}), ansq2}),
       LOAD_NO_DELTAS, R"(the first delta at byte 64 is a FORM "8SVX", not a FORM ILBM)"},
      {"the first delta without an ANHD",
       movie_of(plain, {form("ILBM", {bmhd_chunk({}), chunk("BODY", Bytes(2))}), ansq2}), LOAD_NO_DELTAS,
       R"(delta 1 has "BMHD" at byte 76 where its ANHD chunk should be)"},
      {"ends after the last delta", movie_of(plain, {delta}), LOAD_NO_DELTAS,
       "the file ends at byte 134, before the ANSQ chunk"},
      {"ansq of one entry at the end", movie_of(plain, {delta, ansq_chunk({{0, 1}})}), LOAD_NO_DELTAS,
       "the file ends at byte 146, only 12 bytes after delta 1 (the reader needs at least 16 there)"},
      {"the only delta cut", first_bytes(movie_of(plain, {delta}), 114), LOAD_NO_DELTAS,
       "the file ends at byte 114, inside the delta that starts at byte 64"},
      {"the second delta cut", first_bytes(movie_of(plain, {delta, delta}), 190), LOAD_NO_DELTAS,
       "the file ends at byte 190, inside the delta that starts at byte 134"},
      {"delta form size of 2^31",
       movie_of(plain, {chunk_with_size("FORM", 0x80000000u, text("ILBMANHD")), Bytes(16, 0)}), LOAD_NO_DELTAS,
       "delta 1's FORM at byte 64 gives a size of 2147483648; sizes of 2^31 and more are refused"},

      // Reading the deltas.
      {"method other than J", movie_of(plain, {delta_form(be16s({0}), 'I'), ansq2}), LOAD_BAD_DELTA,
       "delta 1 uses method 73; only ANIM-J deltas (method 74) are read"},
      {"method 5 in delta 3", movie_of(plain, {delta, delta, delta_form(be16s({0}), 5), ansq2}), LOAD_BAD_DELTA,
       "delta 3 uses method 5 (byte vertical delta); only ANIM-J deltas (method 74) are read"},
      {"method 0", movie_of(plain, {delta_form(be16s({0}), 0), ansq2}), LOAD_BAD_DELTA,
       "delta 1 uses method 0 (a whole picture); only ANIM-J deltas (method 74) are read"},
      {"method 7", movie_of(plain, {delta_form(be16s({0}), 7), ansq2}), LOAD_BAD_DELTA,
       "delta 1 uses method 7 (short or long vertical delta); only ANIM-J deltas (method 74) are read"},
      {"chunk between anhd and dlta",
       movie_of(plain, {form("ILBM", {anhd_j, chunk("ABCD", {}), chunk("DLTA", be16s({0}))}), ansq2}),
       LOAD_BAD_DELTA, R"(delta 1 has "ABCD" at byte 86 where its DLTA chunk should be)"},
      {"chunk between anhd and dlta of delta 2",
       movie_of(plain, {delta, form("ILBM", {anhd_j, chunk("ABCD", {}), chunk("DLTA", be16s({0}))}), ansq2}),
       LOAD_BAD_DELTA, R"(delta 2 has "ABCD" at byte 156 where its DLTA chunk should be)"},
      {"anhd size of 2^31",
       movie_of(plain, {form("ILBM", {chunk_with_size("ANHD", 0x80000000u, Bytes{'J', 0}), chunk("DLTA", be16s({0}))}),
                        ansq2}),
       LOAD_BAD_DELTA, "delta 1's ANHD chunk at byte 76 gives a size of 2147483648; sizes of 2^31 and more are refused"},
      {"dlta size of 2^31",
       movie_of(plain, {form("ILBM", {anhd_j, chunk_with_size("DLTA", 0x80000000u, {})}), ansq2}), LOAD_BAD_DELTA,
       "delta 1's DLTA chunk at byte 86 gives a size of 2147483648; sizes of 2^31 and more are refused"},
      {"the file ends in a dlta header", movie_of(plain, {cut_dlta_header}), LOAD_BAD_DELTA,
       "the file ends at byte 96, inside the delta that starts at byte 64"},
      {"a chunk after the dlta", movie_of(plain, {with_tail, delta, ansq2}), LOAD_BAD_DELTA,
       R"(found "XTRA" at byte 134 where delta 2 should be)"},
      {"a form after the dlta", movie_of(plain, {with_form_tail, delta, ansq2}), LOAD_BAD_DELTA,
       R"(delta 2 at byte 134 is a FORM "8SVX", not a FORM ILBM)"},

      // The sequence.
      {"a form whose first chunk isn't anhd",
       movie_of(plain, {delta, form("ILBM", {chunk("ABCD", {}), chunk("EFGH", {})}), ansq2}), LOAD_NO_ANSQ,
       R"(found "FORM" at byte 134 where the ANSQ chunk should be (a FORM ILBM whose first chunk is "ABCD", not the ANHD of a delta))"},
      {"no ansq", movie_of(plain, {delta, chunk("ANSX", Bytes(8))}), LOAD_NO_ANSQ,
       R"(found "ANSX" at byte 134 where the ANSQ chunk should be)"},
      {"ansq size of 2^31", movie_of(plain, {delta, chunk_with_size("ANSQ", 0x80000000u, Bytes(8))}), LOAD_NO_ANSQ,
       "the ANSQ chunk at byte 134 gives a size of 2147483648; sizes of 2^31 and more are refused"},
      {"the ansq header cut", movie_of(plain, {short_claim, text("ANSQ"), Bytes{0, 0}}), LOAD_NO_ANSQ,
       "the file ends at byte 140, inside the ANSQ chunk that starts at byte 134"},
      {"a delta of 2 GiB",
       movie_of(plain, {form("ILBM", {anhd('J'), chunk_with_size("DLTA", 0x7FFFFFFFu, Bytes(200))}), ansq2}),
       LOAD_NO_ANSQ, "the file ends at byte 348, inside delta 1's DLTA chunk that starts at byte 124"},

      // Decoding the first picture.
      {"compression 2",
       movie_of(form("ILBM", {bmhd_chunk({.compression = 2}), chunk("BODY", Bytes(2))}), {delta, ansq2}),
       LOAD_UNDECODABLE, "the BMHD gives compression 2; only 0 (none) and 1 (ByteRun1) are read"},
      {"body too short", movie_of(one_row_frame(2, 0, 0, Bytes(2)), {delta, ansq2}), LOAD_UNDECODABLE,
       "the BODY holds 2 bytes; the picture needs at least 4"},
      {"huge picture, tiny packed body",
       movie_of(form("ILBM", {bmhd_chunk({.w = 65535, .h = 65535, .planes = 8, .compression = 1}),
                              chunk("BODY", Bytes(200, 0x81))}),
                {delta, ansq2}),
       LOAD_UNDECODABLE, "the BODY holds 200 bytes; the picture needs at least 67107840"},
      {"a run past its row", movie_of(one_row_frame(1, 0, 1, {0xFD, 0}), {delta, ansq2}), LOAD_UNDECODABLE,
       "the BODY's ByteRun1 code at byte 60 runs past the end of its plane row (row 1 of the picture)"},
      {"a literal past the mask row", movie_of(one_row_frame(1, 1, 1, {0xFF, 1, 0x02, 0}), {delta, ansq2}),
       LOAD_UNDECODABLE, "the BODY's ByteRun1 code at byte 62 runs past the end of its mask row (row 1 of the picture)"},
      {"a packed body that ends early", movie_of(one_row_frame(2, 0, 1, {0xFF, 1, 0x01, 5}), {delta, ansq2}),
       LOAD_UNDECODABLE, "the BODY ends at byte 64, inside a plane row (row 2 of the picture)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadResult code = LOAD_OK;
    std::string detail = "not set";
    MoviePtr movie = load_movie_bytes(c.file, "memory.anim", &code, &detail);
    EXPECT_EQ(code, c.want);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(movie != nullptr, c.want == LOAD_OK);
    expect_well_formed(code, detail);
    // The overload without the detail gives the same code, and a null
    // detail is allowed.
    LoadResult plain_code = LOAD_OK;
    EXPECT_EQ(load_bytes(c.file, &plain_code) != nullptr, c.want == LOAD_OK);
    EXPECT_EQ(plain_code, c.want);
    EXPECT_EQ(load_movie_bytes(c.file, "memory.anim", &plain_code, nullptr) != nullptr, c.want == LOAD_OK);
    EXPECT_EQ(plain_code, c.want);
  }
}

TEST(LoadDetail, TheDecodeStepsSayWhyOnARecordBuiltByHand) {
  // A body that is no view of the record's file: places are counted in it.
  Movie movie;
  movie.bmhd = {.w = 16, .h = 1, .nPlanes = 1, .compression = 1};
  movie.row_bytes = 2;
  const Bytes body{0x01, 7, 7, 0xFD, 0};
  movie.body = body;
  movie.bmhd.masking = 1;
  std::string detail;
  EXPECT_EQ(decode_first_frame(movie, &detail), 0);
  EXPECT_EQ(detail,
            "the BODY's ByteRun1 code at byte 3 of the BODY runs past the end of its mask row (row 1 of the picture)");
}

TEST(LoadDetail, SaysWhyANamedFileCannotBeOpened) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string detail;
  };
  std::vector<Case> cases = {
      {dir.file("absent.anim"), "no such file"},
      {dir.path().string(), "a folder, not a file"},
  };
#if defined(_WIN32)
  cases.push_back({"NUL", "not a regular file (a pipe or device)"});
#else
  // A FIFO with no writer must not hold the loader in the open.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  cases.push_back({dir.file("fifo"), "not a regular file (a pipe or device)"});
  cases.push_back({"/dev/null", "not a regular file (a pipe or device)"});
  // The system's own words for the rest: a file taken for a folder.
  write_file(dir.file("plain.anim"), {});
  cases.push_back({dir.file("plain.anim") + "/x.anim", "not a directory"});
  if (geteuid() != 0) {  // the superuser opens any file
    write_file(dir.file("locked.anim"), {});
    ASSERT_EQ(chmod(dir.file("locked.anim").c_str(), 0), 0);
    cases.push_back({dir.file("locked.anim"), "permission denied"});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadResult code = LOAD_OK;
    std::string detail;
    EXPECT_EQ(load_movie(c.name, &code, &detail), nullptr);
    EXPECT_EQ(code, LOAD_CANT_OPEN);
    EXPECT_EQ(detail, c.detail);
    expect_well_formed(code, detail);
    LoadResult plain_code = LOAD_OK;
    EXPECT_EQ(load_movie(c.name, &plain_code), nullptr);
    EXPECT_EQ(plain_code, LOAD_CANT_OPEN);
  }

  // Any other reason in the system's words, as a detail: lower-case first,
  // no closing point or line end.
#if defined(_WIN32)
  const std::string other = dir.file("bad<name>.anim");  // ERROR_INVALID_NAME
#else
  const std::string other = dir.file(std::string(300, 'x'));  // ENAMETOOLONG
#endif
  {
    LoadResult code = LOAD_OK;
    std::string detail;
    EXPECT_EQ(load_movie(other, &code, &detail), nullptr);
    EXPECT_EQ(code, LOAD_CANT_OPEN);
    expect_well_formed(code, detail);
    if (!detail.empty()) {
      EXPECT_NE(detail.back(), '.') << detail;
    }
    EXPECT_NE(detail, "no such file");
  }

  // Once read, a named file is described as its bytes are.
  LoadResult code = LOAD_OK;
  std::string detail;
  write_file(dir.file("empty.anim"), {});
  EXPECT_EQ(load_movie(dir.file("empty.anim"), &code, &detail), nullptr);
  EXPECT_EQ(code, LOAD_NOT_ANIM);
  EXPECT_EQ(detail, "an empty file");
  write_file(dir.file("good.anim"), anim({plain_first_frame(16, 2, 1), empty_delta(), ansq_chunk({{0, 1}, {0, 1}})}));
  detail = "not set";
  MoviePtr movie = load_movie(dir.file("good.anim"), &code, &detail);
  EXPECT_EQ(code, LOAD_OK);
  EXPECT_NE(movie, nullptr);
  EXPECT_EQ(detail, "");
}

TEST(LoadDetail, SaysWhatMemoryCouldNotBeHad) {
#if defined(_WIN32)
  GTEST_SKIP() << "an address-space limit is POSIX only";
#else
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit stops the sanitizer itself";
  constexpr unsigned long long kLimit = 200ull << 20;
  if (!address_space_limit_holds(kLimit)) GTEST_SKIP() << "an address-space limit is not enforced here";
  // Each load runs in a child (forked, so that it shares the scratch
  // directory) limited to 200 MiB; it prints the code and the detail and
  // ends.
  const auto load_limited = [&](auto load) {
    const rlimit limit{static_cast<rlim_t>(kLimit), static_cast<rlim_t>(kLimit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    LoadResult code = LOAD_OK;
    std::string detail;
    load(&code, &detail);
    std::fprintf(stderr, "[%d %s]\n", static_cast<int>(code), detail.c_str());
    std::fflush(stderr);
    _exit(0);
  };

  // 65535 x 4096 x 8 planes from a 4 MiB body: planar buffers of 256 MiB
  // each.
  const Bytes big = anim({zero_packed_frame(65535, 4096, 8), empty_delta(), ansq_chunk({{0, 1}, {0, 1}})});
  EXPECT_EXIT(load_limited([&](LoadResult* code, std::string* detail) {
                load_movie_bytes(big, "memory.anim", code, detail);
              }),
              testing::ExitedWithCode(0), "\\[100 memory for the frames \\(536870912 bytes\\) could not be had\\]");

  // A file of 1 GiB (holes, costing no disk), read whole.
  TempDir dir;
  write_file(dir.file("huge.anim"), {});
  std::filesystem::resize_file(dir.file("huge.anim"), 1ull << 30);
  EXPECT_EXIT(load_limited([&](LoadResult* code, std::string* detail) {
                load_movie(dir.file("huge.anim"), code, detail);
              }),
              testing::ExitedWithCode(0), "\\[100 memory for the file \\(1073741824 bytes\\) could not be had\\]");
#endif
}
