// Running the built program as a child process, and scratch directories.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace fixture {

// Where the child's standard output goes.
enum class Console {
  captured,  // a file, read back into RunResult::output
  closed,    // descriptor 1 closed
  full,      // /dev/full: every write fails
};

struct Limits {
  std::optional<unsigned long long> address_space;  // RLIMIT_AS, bytes
  std::optional<unsigned long long> file_size;      // RLIMIT_FSIZE, bytes; SIGXFSZ at its default
  Console console = Console::captured;
};

struct RunResult {
  int exit_status = -1;  // -1 when the child did not exit normally
  int signal = 0;
  std::string output;    // everything the child wrote to standard output
  std::string errors;    // and to standard error
  long peak_memory_kb = 0;  // the child's largest resident set
};

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const Limits& limits = {});

// Runs the program with standard output on a pipe, and sends it `signal`
// once `trigger` has appeared there; then reads on to the end. The child
// starts with the signals in `ignored` ignored (as under nohup), every
// other signal at its default.
RunResult run_and_signal(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::string& trigger, int signal,
                         const std::vector<int>& ignored = {});

// The same, calling `act` with the child's process id instead of sending a
// signal.
RunResult run_and_act(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      const std::string& trigger, const std::function<void(int)>& act,
                      const std::vector<int>& ignored = {});

// Whether a child process of this one (so under the emulator, if the tests
// run under one) that limits its address space to `bytes` is refused a
// block of that size. An emulator may accept the limit and enforce none:
// qemu's user-mode emulation does, as the limit would bind the emulator's
// own memory too.
bool address_space_limit_holds(unsigned long long bytes);

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<std::string> list_files(const std::filesystem::path& dir);

}  // namespace fixture
