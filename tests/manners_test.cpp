// The manners the companions share: -h, --help and --version answered in
// any place on the command line, whatever else it holds; the options in
// any place, and a word after "--" a name even when it begins with "-";
// an option a program does not know named in one line with a pointer to
// its --help, status 2. One table for the probe, the salvage and the
// folder converter (the converter's own command line is its own).
#include <gtest/gtest.h>

#include <regex>

#include "support/process.h"

using namespace fixture;

namespace {

const std::string kProbe = ANIMJ_PROBE;
const std::string kSalvage = ANIMJ_SALVAGE;
const std::string kBatch = ANIMJ_BATCH;
const std::string kMovie = std::string(ANIMJ_SOURCE_DIR) + "/examples/bouncing.anim";

struct Program {
  const std::string* path;
  std::string name;
  std::string usage;  // how its usage text begins
};

const Program kPrograms[] = {
    {&kProbe, "animj-frames-info", "Usage: animj-frames-info "},
    {&kSalvage, "animj-frames-salvage", "\nusage:  animj-frames-salvage "},
    {&kBatch, "animj-frames-batch", "Usage: animj-frames-batch "},
};

enum class Answer {
  version,  // the version line on standard output, status 0
  usage,    // the usage text on standard output, status 0
  unknown,  // one line naming `option` on standard error, status 2
};

struct Case {
  int program;  // in kPrograms
  std::vector<std::string> args;
  Answer answer;
  std::string option;  // for Answer::unknown
};

const Case kCases[] = {
    // The probe.
    {0, {"--version"}, Answer::version, ""},
    {0, {"movie.anim", "--version"}, Answer::version, ""},
    {0, {"--frames", "--version", "movie.anim"}, Answer::version, ""},
    {0, {"movie.anim", "-h"}, Answer::usage, ""},
    {0, {"--nope", "--help"}, Answer::usage, ""},
    {0, {"--help", "--version"}, Answer::usage, ""},
    {0, {"movie.anim", "--nope"}, Answer::unknown, "--nope"},
    {0, {"--frames", "movie.anim", "-x", "--bad"}, Answer::unknown, "-x"},
    // The salvage.
    {1, {"--version"}, Answer::version, ""},
    {1, {"movie.anim", "base", "--version"}, Answer::version, ""},
    {1, {"movie.anim", "--help"}, Answer::usage, ""},
    {1, {"-h", "movie.anim", "base"}, Answer::usage, ""},
    {1, {"--version", "--help"}, Answer::version, ""},
    {1, {"--nope", "movie.anim", "base"}, Answer::unknown, "--nope"},
    {1, {"movie.anim", "base", "-q"}, Answer::unknown, "-q"},
    // The folder converter.
    {2, {"movies", "out", "--version"}, Answer::version, ""},
    {2, {"-j", "2", "--version", "movies"}, Answer::version, ""},
    {2, {"movies", "--help", "out"}, Answer::usage, ""},
    {2, {"--bogus", "-h"}, Answer::usage, ""},
    {2, {"movies", "out", "--sqaure"}, Answer::unknown, "--sqaure"},
};

TEST(Manners, HelpVersionAndUnknownOptionsInAnyPlace) {
  for (const Case& c : kCases) {
    const Program& program = kPrograms[c.program];
    SCOPED_TRACE(program.name + " " + testing::PrintToString(c.args));
    const RunResult r = run_program(*program.path, c.args, "");
    switch (c.answer) {
      case Answer::version:
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(std::regex_match(r.output, std::regex(program.name + R"( \(animj-frames\) [0-9]+\.[0-9]+\.[0-9]+\n)")))
            << r.output;
        break;
      case Answer::usage:
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(r.output.rfind(program.usage, 0), 0u) << r.output;
        break;
      case Answer::unknown:
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, program.name + ": " + c.option + ": unknown option (see " + program.name + " --help)\n");
        break;
    }
  }
}

TEST(Manners, OptionsAfterTheNamesAndNamesAfterTheDoubleDash) {
  // The probe's options after the movie take effect.
  const RunResult listed = run_program(kProbe, {kMovie, "--frames"}, "");
  EXPECT_EQ(listed.exit_status, 0) << listed.errors;
  EXPECT_NE(listed.output.find("\n  \"frames_list\": [\n"), std::string::npos);
  // After "--" a word that looks like an option is a name: the probe's
  // movie, the salvage's movie, the batch's source folder.
  const RunResult probe = run_program(kProbe, {"--", "--version"}, "");
  EXPECT_EQ(probe.exit_status, 1);
  EXPECT_NE(probe.output.find("\n  \"name\": \"--version\",\n"), std::string::npos) << probe.output;
  const RunResult salvage = run_program(kSalvage, {"--", "-x.anim", "base"}, "");
  EXPECT_EQ(salvage.exit_status, 1);
  EXPECT_EQ(salvage.output, "\nNothing can be recovered from -x.anim:\nno such file\n");
  const RunResult batch = run_program(kBatch, {"--", "--help", "out"}, "");
  EXPECT_EQ(batch.exit_status, 1);
  EXPECT_EQ(batch.errors, "animj-frames-batch: --help: no such folder\n");
}

}  // namespace
