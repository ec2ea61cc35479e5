// Running the built program as a child process.
// process.cpp is the POSIX side (fork and exec), process_windows.cpp the
// Windows side (CreateProcessW); the build takes one.
//
// On Windows the child's standard output and error are in text mode, so
// every line the program writes ends in CR LF. The runner checks that
// every LF it captured comes after a CR and then hands over the text with
// CR LF turned into LF, so that one set of expected transcripts serves
// every system; a lone LF leaves the captured bytes as they were, and the
// comparison fails. Files are compared as written: the listing's lines end
// in CR LF there (listing_text in reference.h).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace fixture {

// Where the child's standard output goes.
enum class Console {
  captured,  // a file, read back into RunResult::output
  closed,    // descriptor 1 closed (on Windows: no standard output handle)
  full,      // /dev/full: every write fails (POSIX only)
  // A pipe whose reading end is closed before the child starts, so that
  // its first write meets no reader (POSIX only).
  no_reader,
};

// The resource limits are POSIX only: on Windows a run that asks for one
// throws std::logic_error, and the tests that need them are skipped there.
struct Limits {
  std::optional<unsigned long long> address_space;  // RLIMIT_AS, bytes
  std::optional<unsigned long long> file_size;      // RLIMIT_FSIZE, bytes; SIGXFSZ at its default
  Console console = Console::captured;
};

struct RunResult {
  // -1 when the child did not exit normally. On Windows the exit code as
  // the system gives it, cast to int: 0xC000013A for a program stopped
  // by Ctrl-C.
  int exit_status = -1;
  int signal = 0;        // POSIX only
  std::string output;    // everything the child wrote to standard output
  std::string errors;    // and to standard error
  // The child's largest resident set; on Windows its peak working set,
  // which Wine does not keep for a process that has ended (0 there).
  long peak_memory_kb = 0;
};

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const Limits& limits = {});

#if !defined(_WIN32)
// The words that start `program` from a shell here: the emulator's first
// when the program is for another processor than this process.
std::vector<std::string> program_command(const std::string& program);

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
#else
// Runs the program with standard output on a pipe, in a console of this
// process's own that it shares, and sends that console `event`
// (CTRL_C_EVENT or CTRL_BREAK_EVENT) once `trigger` has appeared on the
// output and `before_event` (if any) has returned; then reads on to the
// end. Nothing when the event could not be sent (the system offers no
// console that delivers it, or this process's own output goes to a
// console): the run is then no test of the event.
std::optional<RunResult> run_and_interrupt(const std::string& program, const std::vector<std::string>& args,
                                           const std::string& input, const std::string& trigger,
                                           unsigned long event, const std::function<void()>& before_event = {});
#endif

// Whether a child process of this one (so under the emulator, if the tests
// run under one) that limits its address space to `bytes` is refused a
// block of that size. An emulator may accept the limit and enforce none:
// qemu's user-mode emulation does, as the limit would bind the emulator's
// own memory too. Always false on Windows.
bool address_space_limit_holds(unsigned long long bytes);

// Whether these tests, and so the program, are built with AddressSanitizer,
// whose own memory dwarfs the program's and which an address-space limit
// stops from starting.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ANIMJ_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ANIMJ_ADDRESS_SANITIZER)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace fixture
