// Files built to hurt a decoder: each run ends with its message and
// status, within memory in proportion to the file and the picture's own
// buffers.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/frames.h"
#include "support/load.h"
#include "support/process.h"
#include "support/transcript.h"
#include "support/reference.h"

using namespace fixture;

namespace {

const std::string kProgram = ANIMJ_PROGRAM;

// The sanitizer's own memory dwarfs the program's.
constexpr long kSmallRunKb = kAddressSanitizer ? 160 * 1024 : 32 * 1024;


}  // namespace

TEST(HostileInput, HugeClaimsEndQuicklyInLittleMemory) {
  Bmhd huge;
  huge.w = 65535;
  huge.h = 65535;
  huge.planes = 8;
  huge.compression = 1;
  const Bytes ansq = ansq_chunk({{0, 1}, {0, 1}});
  struct Case {
    const char* name;
    Bytes file;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a 4 GiB chunk", anim({form("ILBM", {bmhd_chunk({}), chunk_with_size("CMAP", 0xFFFFFFF0u, Bytes(300))})}),
       "The first frame wasn't found or wasn't valid.\n"},
      {"a 2 GiB body", anim({form("ILBM", {bmhd_chunk({}), chunk_with_size("BODY", 0x7FFFFFFFu, Bytes(300))})}),
       "Unable to count the delta chunks.\n"},
      {"a 2 GiB delta",
       anim({plain_first_frame(16, 1, 1),
             form("ILBM", {chunk("ANHD", Bytes(40, 'J')), chunk_with_size("DLTA", 0x7FFFFFFFu, Bytes(200))}),
             ansq}),
       "The animation sequence (ANSQ) chunk wasn't found.\n"},
      {"65535 x 65535 x 8 planes, tiny body",
       anim({form("ILBM", {bmhd_chunk(huge), chunk("BODY", Bytes(200, 0x81))}), empty_delta(), ansq}),
       "The first frame couldn't be decoded.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.file.size(), 1000u);
    const MovieInTempDir movie(c.file);
    const RunResult r = run_program(kProgram, {movie.path, movie.dir.file("f")}, "y\n");
    EXPECT_EQ(r.output, load_failure_text(movie.path, c.line));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_LT(r.peak_memory_kb, kSmallRunKb);
  }
}

TEST(HostileInput, ASequenceLongerThanTheFile) {
  const MovieInTempDir movie(
      anim({plain_first_frame(16, 1, 1), empty_delta(), chunk_with_size("ANSQ", 0x7FFFFFFCu, be16s({0, 1, 0, 1}))}));
  const RunResult r = run_program(kProgram, {movie.path, movie.dir.file("f")}, "n\n");
  EXPECT_EQ(r.output,
            summary_text("16 x 1, 1 planes, indexed color ", 1, 536870913));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_LT(r.peak_memory_kb, kSmallRunKb);
}

TEST(HostileInput, DeltasWithEveryCountAt0xFFFF) {
  // Each delta is abandoned at its first entry; every frame still gets its
  // file, showing what the buffers hold.
  const Bytes greedy = be16s({2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  const Bytes greedy1 = be16s({1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  const MovieInTempDir movie(anim({plain_first_frame(16, 2, 8), delta_form(greedy), delta_form(greedy1),
                                   ansq_chunk({{0, 1}, {1, 1}, {1, 1}})}));
  const RunResult r = run_program(kProgram, {movie.path, movie.dir.file("f")}, "y\n");
  EXPECT_EQ(r.exit_status, 0);
  const Bytes black = expected_bmp(16, 2, std::vector<Rgb>(32));
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(read_file(frame_name(movie.dir.file("f"), k)), black) << k;
  }
  EXPECT_LT(r.peak_memory_kb, kSmallRunKb);
}

TEST(HostileInput, BuffersThatCannotBeHad) {
#if defined(_WIN32)
  GTEST_SKIP() << "an address-space limit (Limits::address_space) is POSIX only";
#endif
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit stops the sanitizer itself from starting";
  if (!address_space_limit_holds(400ull << 20)) GTEST_SKIP() << "an address-space limit is not enforced here (as under qemu's user-mode emulation)";
  // 65535 x 4096 x 8 planes: two planar buffers of 256 MiB each from a
  // 4 MiB body, and an output image of 768 MiB.
  const MovieInTempDir movie(anim({zero_packed_frame(65535, 4096, 8), empty_delta(), ansq_chunk({{0, 1}, {0, 1}})}));
  const unsigned long long mib = 1024 * 1024;
  {
    SCOPED_TRACE("the planar buffers");
    const RunResult r = run_program(kProgram, {movie.path, movie.dir.file("f")}, "y\n", {.address_space = 400 * mib, .file_size = std::nullopt});
    EXPECT_EQ(r.output, load_failure_text(movie.path, "Memory allocation failed.\n"));
    EXPECT_EQ(r.exit_status, 1);
  }
  {
    SCOPED_TRACE("the output image");
    const RunResult r = run_program(kProgram, {movie.path, movie.dir.file("f")}, "y\n", {.address_space = 900 * mib, .file_size = std::nullopt});
    EXPECT_EQ(r.output, summary_text("65535 x 4096, 8 planes, indexed color ", 1, 4) +
                            "Couldn't allocate a DIB for the frames!\n");
    EXPECT_EQ(r.exit_status, 1);
  }
  EXPECT_EQ(list_files(movie.dir.path()), std::vector<std::string>{"movie.anim"});
}

TEST(HostileInput, APictureLargerThanTheProcessCanHold) {
#if defined(_WIN32)
  GTEST_SKIP() << "an address-space limit (Limits::address_space) is POSIX only";
#endif
  // 65535 x 65535 x 8 planes from a 64 MiB file: planar buffers of 4 GiB
  // each, more than a 32-bit process can address at all; a 64-bit one is
  // held to 1 GiB.
  const unsigned long long gib = 1024ull * 1024 * 1024;
  std::optional<unsigned long long> limit;
  if (sizeof(void*) > 4) {
    if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit stops the sanitizer itself from starting";
    if (!address_space_limit_holds(gib)) GTEST_SKIP() << "address-space limits are not enforced here";
    limit = gib;
  }
  const MovieInTempDir movie(anim({zero_packed_frame(65535, 65535, 8), empty_delta(), ansq_chunk({{0, 1}, {0, 1}})}));
  const RunResult r = run_program(kProgram, {movie.path, movie.dir.file("f")}, "y\n", {.address_space = limit, .file_size = std::nullopt});
  EXPECT_EQ(r.output, load_failure_text(movie.path, "Memory allocation failed.\n"));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.exit_status, 1);
}
