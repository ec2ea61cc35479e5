// The frame files of a run, as every face that writes them has them: where
// a run stops, which file it names, the system's reason it keeps, and the
// frames it says are in place, with the file operations made to fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "frames/frame_files.h"
#include "support/faults.h"
#include "support/frames.h"
#include "support/load.h"
#include "support/reference.h"
#include "support/scratch.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

void note_name(void* names, const std::string& name, const Dib&) {
  static_cast<std::vector<std::string>*>(names)->push_back(name);
}

}  // namespace

TEST(FrameFiles, StopAtTheFirstFileThatCannotBeSavedAndSayWhich) {
  // Six frames, then the listing: seven files, each put in place by a
  // rename of its own.
  const MovieSource m = scene_movie(40, 3, 3, 6);
  struct Case {
    const char* name;
    Fault fault;
    FrameFilesFault want_fault;
    int want_frames;  // frames in place, and told to the watch
    const char* want_file;  // "" for none, "listing" for the listing
  };
  const Case cases[] = {
      {"no fault", {FileOp::rename, 100, EIO, 0, 0}, FrameFilesFault::none, 6, ""},
      {"the first frame cannot be created", {FileOp::open, 1, ENOSPC, 0, 0}, FrameFilesFault::frame, 0, "1"},
      {"frame 4 cannot be renamed", {FileOp::rename, 4, EIO, 0, 0}, FrameFilesFault::frame, 3, "4"},
      {"the last frame's write fails", {FileOp::write, 6, EFBIG, 0, 0}, FrameFilesFault::frame, 5, "6"},
      {"the listing cannot be renamed", {FileOp::rename, 7, EXDEV, 0, 0}, FrameFilesFault::listing, 6, "listing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadResult code = LOAD_OK;
    MoviePtr movie = load_bytes(write_movie(m), &code);
    ASSERT_EQ(code, LOAD_OK);
    TempDir dir;
    const std::string base = dir.file("f");
    std::vector<std::string> told;
    FrameCursor run;
    arm_fault(c.fault);
    const FrameFilesOutcome written = write_frame_files(*movie, run, base, {note_name, &told});
    disarm_faults();
    EXPECT_EQ(written.fault, c.want_fault);
    EXPECT_EQ(written.frames, c.want_frames);
    std::vector<std::string> want_told;
    for (int k = 1; k <= c.want_frames; ++k) want_told.push_back(frame_name(base, k));
    EXPECT_EQ(told, want_told);
    const std::string file = c.want_file;
    if (file.empty()) {
      EXPECT_EQ(written.name, "");
      EXPECT_EQ(written.error, 0);
      EXPECT_EQ(list_files(dir.path()).size(), 7u);
      // The run is the caller's, and plays again from frame 1.
      ASSERT_EQ(rewind_frames(run), 1);
      ASSERT_EQ(next_frame(run), 1);
      EXPECT_EQ(run.frame, 1);
    } else {
      EXPECT_EQ(written.name, file == "listing" ? base + "_ansq.txt" : frame_name(base, std::stoi(file)));
      EXPECT_EQ(written.error, c.fault.error);
      EXPECT_EQ(list_files(dir.path()).size(), static_cast<std::size_t>(c.want_frames));
      EXPECT_EQ(frame_files_failure_text(written), "Unable to save " + written.name);
    }
  }
}
