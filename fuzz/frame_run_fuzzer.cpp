// The program's own frame run, write_frames, into a scratch directory, with
// the Nth file operation (create, write, close or rename, counted over the
// whole run) made to fail; N, the kind and the error come from the first
// three bytes, the movie from the rest. Every name the run may write holds
// an older file first. Afterwards: the result is a failure exactly when a
// fault fired, and then the console ends with "Unable to save <name>";
// the frames before that name are whole and equal the reference decoder's,
// that name and every later one keep their older file, and no other file
// is there. Without a fault every frame and the listing are the reference's.
//   build/fuzz/fuzz/frame_run_fuzzer -dict=fuzz/animj.dict fuzz/corpus
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fuzz_input.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/reference.h"
#include "support/reference_decoder.h"
#include "support/transcript.h"

namespace {

constexpr std::uint64_t kMostPixels = 64 * 64;
constexpr std::int32_t kMostEntries = 14;

// A scratch directory in memory where there is one.
std::string make_scratch() {
  const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/animj-fault-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
  return pattern;
}

fixture::Bytes older(const std::string& name) { return fixture::Bytes(name.begin(), name.end()); }

// Runs write_frames, with the fault armed and standard output going to a
// file; returns what it printed.
std::string run_frames(MoviePtr movie, const std::string& base, const std::string& scratch,
                       const fixture::Fault& fault, int* result) {
  std::fflush(stdout);
  const std::string console_path = scratch + ".console";
  const int console = open(console_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const int saved = dup(1);
  dup2(console, 1);
  fixture::arm_fault(fault);
  *result = write_frames(std::move(movie), base);
  fixture::disarm_faults();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(console);
  const fixture::Bytes text = fixture::read_file(console_path);
  std::filesystem::remove(console_path);
  return std::string(text.begin(), text.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  fixture::Fault fault;
  fault.nth = 1 + data[0];
  fault.op = static_cast<fixture::FileOp>(data[1] % 5);
  static constexpr int kErrors[] = {5 /* EIO */, 28 /* ENOSPC */, 27 /* EFBIG */, 13 /* EACCES */};
  fault.error = kErrors[data[2] % 4];
  fault.short_by = data[2] / 4 % 2 == 1 ? data[2] : 0;
  FuzzInput input(data + 3, size - 3);
  check_load(input);
  if (!input.movie) return 0;
  const Movie& m = *input.movie;
  if (std::uint64_t{m.bmhd.w} * m.bmhd.h > kMostPixels || m.sequence_count > kMostEntries) return 0;

  const long long frames = m.sequence_count + 2LL;
  const fixture::DecodedMovie want = fixture::decode_reference(fixture::Bytes(data + 3, data + size), 64);
  if (want.load_code != 0 || static_cast<long long>(want.frames.size()) != frames) __builtin_trap();

  const std::string scratch = make_scratch();
  const std::string base = scratch + "/f";
  std::vector<std::string> names;
  for (long long k = 1; k <= frames; ++k) names.push_back(fixture::frame_name(base, k));
  names.push_back(base + "_ansq.txt");
  for (const std::string& name : names) fixture::write_file(name, older(name));

  int result = -1;
  const std::string console = run_frames(std::move(input.movie), base, scratch, fault, &result);

  // The name the run stopped at, or none; the console names every frame
  // saved before it, then that name.
  std::size_t stopped = names.size();
  if (fixture::fault_fired()) {
    if (result != 0) __builtin_trap();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string last = "Unable to save " + names[i] + "\n";
      if (console.size() >= last.size() && console.compare(console.size() - last.size(), last.size(), last) == 0) {
        stopped = i;
      }
    }
    if (stopped == names.size()) __builtin_trap();
  } else if (result != 1) {
    __builtin_trap();
  }
  std::string printed;
  for (std::size_t i = 0; i < std::min(stopped, names.size() - 1); ++i) printed += names[i] + "\n";
  if (stopped < names.size()) printed += "Unable to save " + names[stopped] + "\n";
  if (console != printed) __builtin_trap();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fixture::Bytes got = fixture::read_file(names[i]);
    if (i >= stopped) {
      if (got != older(names[i])) __builtin_trap();
    } else if (i + 1 < names.size()) {
      if (got != fixture::expected_bmp(want.width, want.height, want.frames[i])) __builtin_trap();
    } else {
      std::string listing;
      for (const std::string& line : want.listing) listing += line;
      if (got != fixture::Bytes(listing.begin(), listing.end())) __builtin_trap();
    }
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
    (void)entry;
    ++files;
  }
  if (files != names.size()) __builtin_trap();  // no temporary file left
  std::filesystem::remove_all(scratch);
  return 0;
}
