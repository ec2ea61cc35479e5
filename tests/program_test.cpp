// The program as a user meets it: its console transcript and exit status,
// also when the console loses what it is given.
#include <gtest/gtest.h>

#include "support/frames.h"
#include "support/load.h"
#include "support/process.h"
#include "support/reference.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

const std::string kProgram = ANIMJ_PROGRAM;

std::string usage_text(const std::string& program) {
  return "\nusage:  " + program +
         " <infile.movie> <outfile_spec>\n"
         "Converts an Amiga ANIM-J movie to a 24-bit Windows BMP sequence.\n\n"
         "  infile.movie  the filename of the movie to convert\n"
         "  outfile_spec  the basename of the frames to create\n\n"
         "An outfile_spec of 'c:\\frames\\movie' will create frames 'movie.0001.bmp', 'movie.0002.bmp', etc. in "
         "the c:\\frames directory.\n\n"
         "ANIM-J movies were created by programs called 'pilbm' and 'dilbm' and were played by a program called "
         "'movie'.\n";
}

Bytes small_movie(std::optional<std::uint32_t> camg, int sequence_entries) {
  std::vector<Bytes> extra;
  if (camg) extra.push_back(camg_chunk(*camg));
  std::vector<std::pair<int, int>> entries(static_cast<std::size_t>(sequence_entries), {0, 1});
  Bytes tail = ansq_chunk(entries);
  if (tail.size() < 16) tail.resize(16, 0);  // the count looks 16 bytes ahead
  return anim({plain_first_frame(320, 3, 6, extra), empty_delta(), empty_delta(), tail});
}

}  // namespace

TEST(Program, UsageForAnyOtherArgumentCount) {
  TempDir dir;
  const std::vector<std::vector<std::string>> argument_lists = {
      {}, {"movie.anim"}, {"--help"}, {"a", "b", "c"}};
  for (const auto& args : argument_lists) {
    SCOPED_TRACE(args.size());
    const RunResult r = run_program(kProgram, args, "");
    EXPECT_EQ(r.output, usage_text(kProgram));
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.exit_status, 0);
  }
}

TEST(Program, LoadFailuresAreReportedInFourLines) {
  TempDir dir;
  struct Case {
    const char* name;
    std::optional<Bytes> file;  // none: the file does not exist
    std::string line;
  };
  Bmhd nine;
  nine.planes = 9;
  Bmhd packed;
  packed.compression = 1;
  const Bytes ansq = ansq_chunk({{0, 1}, {0, 1}});
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "Unable to open the file.\n"},
      {"not anim", plain_first_frame(16, 1, 1), "The file isn't an IFF ANIM.\n"},
      {"bad first frame", anim({form("PBM ", {})}), "The first frame wasn't found or wasn't valid.\n"},
      {"no bmhd", anim({form("ILBM", {chunk("BODY", {})}), empty_delta(), ansq}),
       "The bitmap header (BMHD) wasn't found.\n"},
      {"no body", anim({form("ILBM", {bmhd_chunk({})})}), "The pixels (BODY) of the first frame weren't found.\n"},
      {"too many planes", anim({form("ILBM", {bmhd_chunk(nine), chunk("BODY", {})})}),
       "The number of bitplanes (more than 8) isn't supported.\n"},
      {"no deltas", anim({plain_first_frame(16, 1, 1)}), "Unable to count the delta chunks.\n"},
      {"bad delta", anim({plain_first_frame(16, 1, 1), delta_form(be16s({0}), 'S'), ansq}),
       "Unable to read the delta chunks.\n"},
      {"no ansq", anim({plain_first_frame(16, 1, 1), empty_delta(), chunk("ANNO", Bytes(8))}),
       "The animation sequence (ANSQ) chunk wasn't found.\n"},
      {"undecodable", anim({form("ILBM", {bmhd_chunk(packed), chunk("BODY", {0x02, 1})}), empty_delta(), ansq}),
       "The first frame couldn't be decoded.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string movie = dir.file(std::string(c.name) + ".anim");
    if (c.file) write_file(movie, *c.file);
    const RunResult r = run_program(kProgram, {movie, dir.file("out")}, "y\n");
    EXPECT_EQ(r.output, load_failure_text(movie, c.line));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(list_files(dir.path()).size(), c.file ? 1u : 0u) << "no output file is created";
    std::filesystem::remove(movie);
  }
}

TEST(Program, SummaryNamesTheModeAndInterlace) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> camg;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"no camg", std::nullopt, "320 x 3, 6 planes, indexed color "},
      {"interlaced", 0x4, "320 x 3, 6 planes, indexed color interlaced"},
      {"ham", 0x800, "320 x 3, 6 planes, HAM "},
      {"ham wins over halfbright", 0x880, "320 x 3, 6 planes, HAM "},
      {"ham interlaced", 0x884, "320 x 3, 6 planes, HAM interlaced"},
      {"extra halfbright", 0x80, "320 x 3, 6 planes, Extra Halfbright "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MovieInTempDir movie(small_movie(c.camg, 0));
    const RunResult r = run_program(kProgram, {movie.path, movie.dir.file("out")}, "n\n");
    EXPECT_EQ(r.output, summary_text(c.line, 2, 2));
    EXPECT_EQ(r.exit_status, 0);
  }
}

TEST(Program, OnlyAnAnswerBeginningWithYGoesOn) {
  struct Case {
    const char* name;
    std::string input;
    bool proceeds;
  };
  const std::vector<Case> cases = {
      {"y", "y\n", true},         {"Y", "Y\n", true},        {"yes", "yes\n", true},
      {"n", "n\n", false},        {"empty line", "\n", false}, {"leading blank", " y\n", false},
      {"end of input", "", false}, {"other", "sure\n", false},
  };
  const MovieInTempDir movie(small_movie(std::nullopt, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const RunResult r = run_program(kProgram, {movie.path, out.file("f")}, c.input);
    const std::string asked = summary_text("320 x 3, 6 planes, indexed color ", 2, 5);
    EXPECT_EQ(r.output.substr(0, asked.size()), asked);
    EXPECT_EQ(r.exit_status, 0);
    if (c.proceeds) {
      EXPECT_EQ(list_files(out.path()).size(), 6u);
    } else {
      EXPECT_EQ(r.output, asked);
      EXPECT_TRUE(list_files(out.path()).empty());
    }
  }
}

TEST(Program, LostConsoleTextFailsTheRun) {
  const MovieSource m = small_movie_source();
  const MovieInTempDir movie(write_movie(m));
#if defined(_WIN32)
  const Console consoles[] = {Console::closed};  // no /dev/full
#else
  const Console consoles[] = {Console::closed, Console::full};
#endif
  for (Console console : consoles) {
    SCOPED_TRACE(static_cast<int>(console));
    TempDir out;
    const std::string base = out.file("f");
    const RunResult r = run_program(kProgram, {movie.path, base}, "y\n", {.address_space = std::nullopt, .file_size = std::nullopt, .console = console});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(list_files(out.path()).size(), 5u);  // the files are written as usual
    EXPECT_EQ(read_file(frame_name(base, 4)), expected_bmp(16, 2, expected_colours(m, m.frames[3])));
    // The usage text alone, lost as well.
    EXPECT_EQ(run_program(kProgram, {}, "", {.address_space = std::nullopt, .file_size = std::nullopt, .console = console}).exit_status, 1);
  }
}

// The answer is read up to and including its line's end and no further: in
// a shell loop that feeds names on standard input, the next reader gets the
// rest of the list. A pipe, as in such a loop, so that a reader that takes
// more than it uses cannot give it back.
TEST(Program, TheAnswerTakesItsLineAndNothingMore) {
#if defined(_WIN32)
  GTEST_SKIP() << "a POSIX shell pipe";
#else
  struct Case {
    const char* name;
    std::string answer;  // the answer's line, as sent
    bool proceeds;
  };
  const std::vector<Case> cases = {
      {"yes", "y\n", true},
      {"no", "n\n", false},
      {"a longer line", "yes, please\n", true},
      {"a CR LF line", "y\r\n", true},
      {"an empty line", "\n", false},
  };
  const MovieInTempDir movie(small_movie(std::nullopt, 3));
  const std::string rest = "yellow.anim\nbravo.anim\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    write_file(out.file("input"), Bytes(c.answer.begin(), c.answer.end()) + Bytes(rest.begin(), rest.end()));
    // The converter, then `cat` as the next reader of the same pipe.
    std::vector<std::string> args = {"-c", "input=$1; shift; cat \"$input\" | { \"$@\" >/dev/null; cat; }", "sh",
                                      out.file("input")};
    for (const std::string& word : program_command(kProgram)) args.push_back(word);
    args.insert(args.end(), {movie.path, out.file("f")});
    const RunResult r = run_program("/bin/sh", args, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, rest);
    EXPECT_EQ(list_files(out.path()).size(), c.proceeds ? 7u : 1u);  // the frames, the listing, the input
  }
#endif
}
