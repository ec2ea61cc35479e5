#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fixture {

namespace {

// A child started from a background job may have inherited SIGINT
// ignored; the program must see the signals as a user's shell sends them.
// Likewise every other signal a test sends, and SIGXFSZ, which a plain
// shell leaves at its default (ending the process). No core files.
void reset_interrupts() {
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                SIGXFSZ}) {
    signal(s, SIG_DFL);
  }
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
}

// The class, byte order and machine of an ELF executable; empty for any
// other file (a script, say).
[[maybe_unused]] std::string elf_machine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[20] = {};
  if (!in.read(header, sizeof header) || std::string(header, 4) != "\x7f" "ELF") return "";
  return std::string(header + 4, 2) + std::string(header + 18, 2);
}

// The command words put before `program`. A cross build's tests run under
// an emulator (ANIMJ_EMULATOR, its words as string literals), and the
// kernel here cannot start a program of their architecture by itself: such
// a program runs under the emulator too. Anything else (the host's own
// tools, scripts) starts directly.
std::vector<std::string> emulator_words([[maybe_unused]] const std::string& program) {
#ifdef ANIMJ_EMULATOR
  static const std::string own = elf_machine("/proc/self/exe");
  if (!own.empty() && elf_machine(program) == own) return {ANIMJ_EMULATOR};
#endif
  return {};
}

// Removes the line an emulator adds to the standard error of a program
// ended by a signal that dumps core: the program did not write it.
void drop_emulator_signal_note(std::string& errors) {
  const std::string note = "qemu: uncaught target signal ";
  const std::size_t at = errors.rfind(note);
  if (at == std::string::npos || (at > 0 && errors[at - 1] != '\n')) return;
  if (errors.find('\n', at) != errors.size() - 1) return;
  errors.erase(at);
}

// What to do once `trigger` has appeared on the child's output.
struct Interrupt {
  std::string trigger;
  std::function<void(int)> act;  // given the child's process id
  std::vector<int> ignored;      // signals the child starts with ignored
};

// Runs the program with standard input from `input`. Standard output goes
// to a file, or (with `interrupt`) a pipe read until the child closes it.
RunResult run_child(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    const Limits& limits, const Interrupt* interrupt) {
  TempDir io;
  const std::string in_path = io.file("stdin"), out_path = io.file("stdout"),
                    err_path = io.file("stderr");
  {
    std::ofstream(in_path, std::ios::binary) << input;
  }
  std::vector<std::string> argv_text = emulator_words(program);
  const bool emulated = !argv_text.empty();
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  if (interrupt != nullptr && pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");

  const pid_t child = fork();
  if (child == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    int out = pipe_fds[1];
    if (interrupt == nullptr && limits.console == Console::no_reader) {
      int no_reader[2] = {-1, -1};
      if (pipe(no_reader) != 0) _exit(127);
      close(no_reader[0]);
      out = no_reader[1];
    } else if (interrupt == nullptr) {
      out = limits.console == Console::full ? open("/dev/full", O_WRONLY)
                                            : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : {in, out, err, pipe_fds[0]}) {
      if (fd > 2) close(fd);
    }
    if (limits.console == Console::closed) close(1);
    if (limits.address_space) {
      const rlimit l{static_cast<rlim_t>(*limits.address_space), static_cast<rlim_t>(*limits.address_space)};
      setrlimit(RLIMIT_AS, &l);
    }
    if (limits.file_size) {
      const rlimit l{static_cast<rlim_t>(*limits.file_size), static_cast<rlim_t>(*limits.file_size)};
      setrlimit(RLIMIT_FSIZE, &l);
    }
    reset_interrupts();
    if (interrupt != nullptr) {
      for (int ignored : interrupt->ignored) signal(ignored, SIG_IGN);
    }
    execv(argv_text.front().c_str(), argv.data());
    _exit(127);
  }
  RunResult result;
  if (interrupt != nullptr) {
    close(pipe_fds[1]);
    bool sent = false;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(n));
      if (!sent && result.output.find(interrupt->trigger) != std::string::npos) {
        interrupt->act(child);
        sent = true;
      }
    }
    close(pipe_fds[0]);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  result.peak_memory_kb = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (interrupt == nullptr) result.output = read_text_file(out_path);
  result.errors = read_text_file(err_path);
  if (emulated && result.signal != 0) drop_emulator_signal_note(result.errors);
  return result;
}

}  // namespace

std::vector<std::string> program_command(const std::string& program) {
  std::vector<std::string> words = emulator_words(program);
  words.push_back(program);
  return words;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const Limits& limits) {
  return run_child(program, args, input, limits, nullptr);
}

RunResult run_and_signal(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::string& trigger, int signal_number,
                         const std::vector<int>& ignored) {
  return run_and_act(program, args, input, trigger, [signal_number](int child) { kill(child, signal_number); },
                     ignored);
}

RunResult run_and_act(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      const std::string& trigger, const std::function<void(int)>& act,
                      const std::vector<int>& ignored) {
  const Interrupt interrupt{trigger, act, ignored};
  return run_child(program, args, input, {}, &interrupt);
}

bool address_space_limit_holds(unsigned long long bytes) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const rlimit l{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(RLIMIT_AS, &l) != 0) _exit(2);
    // The whole allowance at once, on top of what the process already has.
    void* block = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    _exit(block == MAP_FAILED ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace fixture
