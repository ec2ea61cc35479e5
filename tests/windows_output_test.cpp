// The Windows write path, through the built program: names in the forms
// Windows takes, Unicode names, older files replaced whole, saves that
// fail with the older file kept, the movie never written over by any of
// its names, the listing's CR LF, and Ctrl-C. Built for Windows only (the
// POSIX write path is in output_safety_test.cpp); run under wine here.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "support/frames.h"
#include "support/process.h"
#include "support/reference.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

// The program by a full path, taken while the tests' working directory is
// still where ctest started them: some tests move it.
const std::string& program() {
  static const std::string path = std::filesystem::absolute(ANIMJ_PROGRAM).string();
  return path;
}

// The working directory, for names relative to it; put back on leaving.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(saved_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

const std::string kPrompt = summary_text(size_line(16, 2, 1, 0), 3, 4);

// `dir` holds the four frames and the listing of small_movie_source() under the
// leaf `leaf`, whole, and nothing else but `others`.
void expect_whole_conversion(const std::filesystem::path& dir, const std::string& leaf,
                             std::vector<std::string> others = {}) {
  const MovieSource m = small_movie_source();
  for (int k = 1; k <= 4; ++k) {
    others.push_back(frame_name(leaf, k));
    EXPECT_EQ(read_file(utf8_name(dir) + "\\" + frame_name(leaf, k)),
              expected_bmp(16, 2, expected_colours(m, m.frames[static_cast<std::size_t>(k - 1)])))
        << "frame " << k;
  }
  others.push_back(leaf + "_ansq.txt");
  EXPECT_EQ(read_text_file(utf8_name(dir) + "\\" + leaf + "_ansq.txt"),
            listing_text(expected_listing(build_movie(m).sequence)));
  std::sort(others.begin(), others.end());
  EXPECT_EQ(list_files(dir), others);
}

std::string drive_of(const std::filesystem::path& path) { return path.string().substr(0, 2); }

// The administrative share of the drive `path` is on: \\localhost\c$.
std::string share_of(const std::filesystem::path& path) {
  return "\\\\localhost\\" + path.string().substr(0, 1) + "$";
}

}  // namespace

TEST(WindowsOutput, BaseNamesInEveryFormWindowsTakes) {
  const MovieInTempDir movie(write_movie(small_movie_source()));
  struct Case {
    const char* name;
    std::string (*base)(const std::filesystem::path& out);  // the base name given for the files in `out`
    bool through_share = false;
  };
  const Case cases[] = {
      {"drive letter and backslashes", [](const std::filesystem::path& out) { return out.string() + "\\movie"; }},
      {"forward slashes",
       [](const std::filesystem::path& out) {
         std::string name = out.string() + "/movie";
         std::replace(name.begin(), name.end(), '\\', '/');
         return name;
       }},
      {"both separators", [](const std::filesystem::path& out) { return out.string() + "/sub\\..\\movie"; }},
      {"relative to the working directory", [](const std::filesystem::path&) { return std::string("movie"); }},
      {"relative, with a directory part", [](const std::filesystem::path& out) {
         return "..\\" + out.filename().string() + "\\movie";
       }},
      {"relative to the drive's working directory (c:movie)",
       [](const std::filesystem::path& out) {
         std::string drive = drive_of(out);
         drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(drive[0])));
         return drive + "movie";
       }},
      {"from the root of the current drive",
       [](const std::filesystem::path& out) { return out.string().substr(2) + "\\movie"; }},
      {"the long-name prefix \\\\?\\", [](const std::filesystem::path& out) { return "\\\\?\\" + out.string() + "\\movie"; }},
      {"a UNC name (\\\\localhost\\c$\\...)",
       [](const std::filesystem::path& out) { return share_of(out) + out.string().substr(2) + "\\movie"; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wine has no administrative shares; Windows has them unless turned off.
    if (c.through_share && GetFileAttributesA(share_of(movie.dir.path()).c_str()) == INVALID_FILE_ATTRIBUTES) {
      std::cout << "not run: " << c.name << ", " << share_of(movie.dir.path()) << " is not reachable here\n";
      continue;
    }
    TempDir out;
    std::filesystem::create_directory(out.path() / "sub");
    InDirectory in(out.path());
    const std::string base = c.base(out.path());
    const RunResult r = run_program(program(), {movie.path, base}, "y\n");
    EXPECT_EQ(r.output, kPrompt + frame_name_lines(base, 1, 4));
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.exit_status, 0);
    expect_whole_conversion(out.path(), "movie", {"sub"});
  }
}

TEST(WindowsOutput, UnicodeNamesOnTheCommandLineAndOnDisk) {
  const MovieInTempDir movie(write_movie(small_movie_source()), "\xC3\xA7izgi-\xE5\x8B\x95\xE7\x94\xBB.anim");  // çizgi-動画
  const TempDir& out = movie.dir;
  const std::string leaf = "k\xC3\xB6t\xC3\xBC-\xE7\x94\xBB\xE5\x83\x8F";  // kötü-画像
  const std::string base = out.file(leaf);
  const RunResult r = run_program(program(), {movie.path, base}, "y\n");
  EXPECT_EQ(r.output, kPrompt + frame_name_lines(base, 1, 4));  // printed in UTF-8
  EXPECT_EQ(r.exit_status, 0);
  expect_whole_conversion(out.path(), leaf, {"\xC3\xA7izgi-\xE5\x8B\x95\xE7\x94\xBB.anim"});
  // The name on disk is the UTF-16 of those characters.
  EXPECT_NE(GetFileAttributesW((out.path() / L"k\u00F6t\u00FC-\u753B\u50CF.0001.bmp").c_str()),
            INVALID_FILE_ATTRIBUTES);
  // And a load failure names the movie in UTF-8 as well.
  const std::string missing = out.file("\xE5\x8B\x95\xE7\x94\xBB-missing.anim");
  const RunResult failed = run_program(program(), {missing, base}, "y\n");
  EXPECT_EQ(failed.output, load_failure_text(missing, "Unable to open the file.\n"));
  EXPECT_EQ(failed.exit_status, 1);
}

TEST(WindowsOutput, TheListingEndsItsLinesInCrLf) {
  const MovieInTempDir movie(write_movie(small_movie_source()));
  ASSERT_EQ(run_program(program(), {movie.path, movie.dir.file("f")}, "y\n").exit_status, 0);
  EXPECT_EQ(read_text_file(movie.dir.file("f_ansq.txt")),
            "   1     *     2\r\n   2     0     2\r\n   3     1     1\r\n   4     2     1\r\n");
}

TEST(WindowsOutput, ASaveThatFailsKeepsTheOlderFile) {
  const MovieInTempDir movie(write_movie(small_movie_source()));
  const Bytes older(3000, 0xEE);
  struct Case {
    const char* name;
    std::string in_the_way;  // what stands under the name that cannot be saved
    int frames_saved;
  };
  // A read-only file is not replaced: MoveFileExW refuses it.
  const Case cases[] = {
      {"frame 2's name is a directory", "directory", 1},
      {"frame 3 is a read-only file", "read-only", 2},
      {"the listing's name is a directory", "directory", 4},
      {"the listing is a read-only file", "read-only", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const std::string base = out.file("f");
    const std::string refused =
        c.frames_saved == 4 ? base + "_ansq.txt" : frame_name(base, c.frames_saved + 1);
    if (c.in_the_way == "directory") {
      std::filesystem::create_directory(refused);
    } else {
      write_file(refused, older);
      ASSERT_TRUE(SetFileAttributesA(refused.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    const RunResult r = run_program(program(), {movie.path, base}, "y\n");
    EXPECT_EQ(r.output, kPrompt + frame_name_lines(base, 1, c.frames_saved) + "Unable to save " + refused + "\n");
    EXPECT_EQ(r.exit_status, 1);
    if (c.in_the_way == "directory") {
      EXPECT_TRUE(std::filesystem::is_directory(refused));
    } else {
      EXPECT_EQ(read_file(refused), older);
      SetFileAttributesA(refused.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // The frames before, and what was in the way; no temporary file.
    EXPECT_EQ(list_files(out.path()).size(), static_cast<std::size_t>(c.frames_saved) + 1);
  }
  {
    SCOPED_TRACE("a directory that does not exist");
    TempDir out;
    const std::string base = out.file("missing\\f");
    const RunResult r = run_program(program(), {movie.path, base}, "y\n");
    EXPECT_EQ(r.output, kPrompt + "Unable to save " + frame_name(base, 1) + "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(list_files(out.path()).empty());
  }
}

TEST(WindowsOutput, OlderFilesAreReplacedWhole) {
  const MovieInTempDir movie(write_movie(small_movie_source()));
  TempDir out;
  const std::string base = out.file("f");
  for (int k = 1; k <= 4; ++k) write_file(frame_name(base, k), Bytes(5000, 0xEE));
  write_file(base + "_ansq.txt", Bytes(5000, 'x'));
  const RunResult r = run_program(program(), {movie.path, base}, "y\n");
  EXPECT_EQ(r.output, kPrompt + frame_name_lines(base, 1, 4));
  EXPECT_EQ(r.exit_status, 0);
  expect_whole_conversion(out.path(), "f");
}

TEST(WindowsOutput, TheMovieIsNeverWrittenOver) {
  const Bytes bytes = write_movie(small_movie_source());
  struct Case {
    const char* name;
    std::string movie_leaf;  // the movie's file, in the output directory
    std::string hard_link;   // another name for it there, if any
    // The movie's name and the base name as given, from the output
    // directory's full name (the working directory).
    std::string (*movie)(const std::string& dir, const std::string& leaf);
    std::string (*base)(const std::string& dir);
    int frames_saved;  // before the refused save
  };
  auto full_name = [](const std::string& dir, const std::string& leaf) { return dir + "\\" + leaf; };
  auto full_base = [](const std::string& dir) { return dir + "\\x"; };
  const Case cases[] = {
      {"as frame 1", "x.0001.bmp", "", full_name, full_base, 0},
      {"as a later frame", "x.0003.bmp", "", full_name, full_base, 2},
      {"as the listing", "x_ansq.txt", "", full_name, full_base, 4},
      {"an absolute movie name, a relative base", "x.0002.bmp", "", full_name,
       [](const std::string&) { return std::string("x"); }, 1},
      {"a relative movie name, an absolute base", "x.0001.bmp", "",
       [](const std::string&, const std::string& leaf) { return leaf; }, full_base, 0},
      {"forward slashes against backslashes", "x.0003.bmp", "", full_name,
       [](const std::string& dir) {
         std::string base = dir + "/x";
         std::replace(base.begin(), base.end(), '\\', '/');
         return base;
       },
       2},
      {"another case of the letters", "x_ansq.txt", "", full_name,
       [](const std::string& dir) { return dir + "\\X"; }, 4},
      {"a hard link (CreateHardLinkW)", "movie.anim", "x.0002.bmp", full_name, full_base, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const std::string dir = out.path().string();
    write_file(out.file(c.movie_leaf), bytes);
    if (!c.hard_link.empty()) {
      ASSERT_TRUE(CreateHardLinkA(out.file(c.hard_link).c_str(), out.file(c.movie_leaf).c_str(), nullptr))
          << GetLastError();
    }
    InDirectory in(out.path());
    const std::string movie = c.movie(dir, c.movie_leaf), base = c.base(dir);
    const std::string refused = c.frames_saved == 4 ? base + "_ansq.txt" : frame_name(base, c.frames_saved + 1);
    const RunResult r = run_program(program(), {movie, base}, "y\n");
    EXPECT_EQ(r.output, kPrompt + frame_name_lines(base, 1, c.frames_saved) + "Unable to save " + refused + "\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(out.file(c.movie_leaf)), bytes);
    EXPECT_EQ(list_files(out.path()).size(),
              static_cast<std::size_t>(c.frames_saved) + (c.hard_link.empty() ? 1 : 2));
  }
}

// Sends `event` while a later frame is being written: the temporary file
// goes, the frames saved stay whole, and the program ends with the status
// of a program stopped by Ctrl-C. False when the event could not be sent.
bool expect_interrupted_run(DWORD event) {
  const MovieInTempDir movie(write_movie(large_band_source()));
  TempDir whole;
  EXPECT_EQ(run_program(program(), {movie.path, whole.file("f")}, "y\n").exit_status, 0);
  EXPECT_EQ(list_files(whole.path()).size(), 6u);

  TempDir out;
  const std::string base = out.file("f");
  const std::optional<RunResult> r =
      run_and_interrupt(program(), {movie.path, base}, "y\n", frame_name(base, 1) + "\n", event, [&] {
        for (int wait = 0; wait < 5000 && !has_temporary_file(out.path()); ++wait) Sleep(1);
      });
  if (!r) return false;
  EXPECT_EQ(static_cast<DWORD>(r->exit_status), 0xC000013Au);  // STATUS_CONTROL_C_EXIT
  EXPECT_EQ(r->errors, "");
  const std::vector<std::string> left = list_files(out.path());
  EXPECT_FALSE(left.empty());
  if (left.empty()) return true;
  EXPECT_EQ(left.front(), "f.0001.bmp");
  EXPECT_LT(left.size(), 6u) << "stopped before the end";
  for (const std::string& name : left) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(out.file(name)), read_file(whole.file(name)));  // whole, and no temporary file
  }
  // Every name printed is there; at most the frame about to be printed is
  // there unnamed.
  std::size_t printed = 0;
  while (r->output.find(frame_name(base, static_cast<int>(printed) + 1) + "\n") != std::string::npos) ++printed;
  EXPECT_GE(left.size(), printed);
  EXPECT_LE(left.size(), printed + 1);
  return true;
}

TEST(WindowsOutput, CtrlCRemovesTheTemporaryFile) {
  if (!expect_interrupted_run(CTRL_C_EVENT)) GTEST_SKIP() << "no console here delivers Ctrl-C";
}

TEST(WindowsOutput, CtrlBreakRemovesTheTemporaryFile) {
  // Wine sends no Ctrl-Break (GenerateConsoleCtrlEvent fails); Windows does.
  if (!expect_interrupted_run(CTRL_BREAK_EVENT)) GTEST_SKIP() << "no console here delivers Ctrl-Break";
}
