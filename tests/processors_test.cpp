// The readings behind the folder converter's default number of
// conversions at once: a cgroup's cpu.max as whole processors, the
// cgroup v2 line of /proc/self/cgroup, and the least limit of a cgroup and
// those above it, read from a made-up cgroup tree in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/files.h"
#include "support/scratch.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// The whole text has to fit one strict form: a quota or "max", one space, a period, and at most
// one line feed at the end. Text that strays from it gives 0, the same answer as "max", so a
// caller cannot tell unreadable from unlimited.
TEST(CpuMax, QuotaAsWholeProcessorsRoundedUp) {
  struct Case {
    const char* name;
    std::string text;
    unsigned want;
  };
  // Quota over period is rounded up: 150000 / 100000 is 1.5 and gives 2, and 1 / 100000 still
  // gives 1, so a real limit never turns into the 0 of no limit. The last case exceeds 32 bits and
  // stops at 4294967295 instead of wrapping.
  const Case cases[] = {
      {"no limit", "max 100000\n", 0},
      {"half a processor", "50000 100000\n", 1},
      {"one and a half", "150000 100000\n", 2},
      {"two exactly", "200000 100000\n", 2},
      {"a microsecond", "1 100000\n", 1},
      {"without a line feed", "300000 100000", 3},
      {"a short period", "250000 1000\n", 250},
      {"garbage", "lots of time\n", 0},
      {"empty", "", 0},
      {"a line feed alone", "\n", 0},
      {"no period", "100000\n", 0},
      {"a zero period", "100000 0\n", 0},
      {"a zero quota", "0 100000\n", 0},
      {"a sign", "-1 100000\n", 0},
      {"two spaces", "100000  100000\n", 0},
      {"a second line", "100000 100000\n\n", 0},
      {"digits then junk", "100000x 100000\n", 0},
      {"too many digits to be a count", "1000000000000000000000 100000\n", 0},
      {"the most", "999999999999999999 1\n", 4294967295u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::processors_of_cpu_max(c.text), c.want);
  }
}

TEST(CgroupPath, TheCgroupV2LineOfProcSelfCgroup) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // "0::" counts at the start of a line, which is why the garbage case, with bytes before it,
  // gives nothing. A ".." counts as a whole path component: "/../../other" is refused while
  // "/a..b/c" stays.
  const Case cases[] = {
      {"cgroup v2 alone", "0::/user.slice/user-1000.slice/session-2.scope\n",
       "/user.slice/user-1000.slice/session-2.scope"},
      {"the root", "0::/\n", "/"},
      {"beside cgroup v1", "12:cpu,cpuacct:/a\n1:name=systemd:/b\n0::/c/d\n", "/c/d"},
      {"cgroup v1 alone", "4:memory:/x\n1:cpu:/\n", ""},
      {"without a line feed", "0::/job", "/job"},
      {"a colon in a name", "0::/a:b\n", "/a:b"},
      {"outside the namespace", "0::/../../other\n", ""},
      {"a name with two points in it", "0::/a..b/c\n", "/a..b/c"},
      {"not absolute", "0::relative\n", ""},
      {"empty", "", ""},
      {"garbage", "\x01\x02:0::\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::cgroup_of(c.text), c.want);
  }
}

// A made-up cgroup tree: cpu.max files at the levels given, text as given.
struct CgroupTree {
  // Declared before root, whose initializer calls dir.file(); members are initialized in this
  // order.
  TempDir dir;
  std::string root = dir.file("cgroup");
  // Every level exists from the start, so a level that set() never touches is a folder without a
  // cpu.max.
  CgroupTree() { fs::create_directories(utf8_path(root) / "a" / "b" / "c"); }
  void set(const std::string& level, const std::string& text) const {
    const std::string folder = level.empty() ? root : root + "/" + level;
    write_file(folder + "/cpu.max", Bytes(text.begin(), text.end()));
  }
};

TEST(CgroupLimit, TheLeastOfTheCgroupAndThoseAboveIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // level, cpu.max
    std::string path;
    unsigned want;
  };
  // Each level is rounded up by itself and the least limit wins: 400000 gives 4, the parent's
  // 150000 gives 2, so 2. A level that reads as 0 has to be passed over, not taken as the least,
  // or junk in a/b would hide the 6 below it. For "/a/gone", which has no folder, the limit of a
  // still holds.
  const Case cases[] = {
      {"no cpu.max anywhere", {}, "/a/b/c", 0},
      {"no limit anywhere", {{"a/b/c", "max 100000\n"}, {"a", "max 100000\n"}}, "/a/b/c", 0},
      {"its own", {{"a/b/c", "250000 100000\n"}}, "/a/b/c", 3},
      {"a parent's, tighter", {{"a/b/c", "400000 100000\n"}, {"a", "150000 100000\n"}}, "/a/b/c", 2},
      {"its own, tighter", {{"a/b/c", "50000 100000\n"}, {"a/b", "800000 100000\n"}}, "/a/b/c", 1},
      {"the tree's root", {{"", "300000 100000\n"}}, "/a/b/c", 3},
      {"the root cgroup itself", {{"", "200000 100000\n"}}, "/", 2},
      {"a path with a trailing slash", {{"a/b", "200000 100000\n"}}, "/a/b/", 2},
      {"garbage above a limit", {{"a/b/c", "600000 100000\n"}, {"a/b", "junk\n"}}, "/a/b/c", 6},
      {"a file too long to be cpu.max", {{"a/b/c", std::string(200, '1') + " 100000\n"}}, "/a/b/c", 0},
      {"a cgroup not there", {{"a", "100000 100000\n"}}, "/a/gone", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case keeps one case's cpu.max files out of the next.
    CgroupTree tree;
    for (const auto& [level, text] : c.files) tree.set(level, text);
    EXPECT_EQ(platform::cgroup_processor_limit(tree.root, c.path), c.want);
  }
}

// The count depends on the machine, so just the lower bound can be fixed.
TEST(ProcessorCount, AtLeastOne) { EXPECT_GE(platform::processor_count(), 1u); }

}  // namespace
