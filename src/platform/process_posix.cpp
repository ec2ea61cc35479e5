// Child processes, stop requests and the file lock on POSIX systems
// (process.h).
//
// A child that is this program again is started by posix_spawn, which
// the C library makes as cheap as vfork and exec: the batch starts one
// for each movie, one after the other, so that cost is paid in series.
// The spawn sets its own process group when asked for, the stop signals,
// SIGPIPE and SIGCHLD back at their defaults, the signal mask as it was
// before watch_stop_requests blocked them, standard input and output on
// /dev/null and standard error on the given file; the child then asks
// for its own end with the starter (end_with_starter). Any other program
// is started by fork and exec, the same set between the two by hand and,
// where the system has PR_SET_PDEATHSIG, the child set to be killed when
// this process ends (checked once more after the call, since this process
// may have ended just before it). So whatever this process's killing
// leaves behind ends too, and with it, in turn, what it started. An exec
// that fails after fork sends its errno back through a pipe that closes on
// a successful exec, so the starter learns the reason.
//
// The stop requests and the children's ends arrive as signals: SIGHUP,
// SIGINT, SIGTERM and SIGCHLD are blocked from watch_stop_requests on, and
// their handlers only note them; wait_for_any reaps what has ended and
// otherwise waits in sigsuspend, which takes the blocked signals in one
// step with the wait, so no signal comes between the look and the wait.
//
// A start the system refuses with EAGAIN (no process slot: the user's
// limit, or the system's) or ENOMEM is said to be one that may pass, for
// the batch to try again when one of its own has ended. The processors
// counted on Linux are those of the affinity mask, held to the cgroup's
// cpu.max quota where one is set (processors.cpp reads its files); other
// systems count those online.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/folders.h"
#include "platform/platform.h"
#include "platform/process.h"

extern char** environ;

#if __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif

namespace platform {

const std::size_t kMostProcessesWaitedFor = 100000;
const char* const kProgramSuffix = "";
const bool kFilmMakerBuilt = true;
const char* const kNullDevice = "/dev/null";

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGTERM};

volatile sig_atomic_t stop_signal = 0;
bool watching = false;
sigset_t mask_before;  // the mask before watch_stop_requests

extern "C" void note_stop(int signal_number) {
  if (stop_signal == 0) stop_signal = signal_number;
}
extern "C" void note_child(int) {}

// In the child after fork: only async-signal-safe calls. Ends with
// _exit(127) when the exec fails, its errno sent on `report`.
[[noreturn]] void become(const char* program, char* const* argv, int error_fd, bool own_group, int report,
                         pid_t parent) {
  if (own_group) setpgid(0, 0);
#if defined(PR_SET_PDEATHSIG)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
#else
  (void)parent;
#endif
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  for (int s : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGCHLD}) sigaction(s, &by_default, nullptr);
  sigprocmask(SIG_SETMASK, watching ? &mask_before : nullptr, nullptr);
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    if (null_fd > 2) close(null_fd);
  }
  if (error_fd >= 0) dup2(error_fd, 2);
  execv(program, argv);
  const int error = errno;
  ssize_t written = write(report, &error, sizeof error);
  (void)written;
  _exit(127);
}

// Whether the system refused a start for a lack of what may be free again
// soon: a process slot (EAGAIN, also RLIMIT_NPROC's refusal) or memory.
bool passes(int error) { return error == EAGAIN || error == ENOMEM; }

ProcessEnd end_of(int status) {
  ProcessEnd end;
  if (WIFEXITED(status)) {
    end.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

}  // namespace

namespace {

// posix_spawn's way, for this program started again.
int spawn_process(const StartRequest& request, char* const* argv, Process& process, std::string* reason,
                  bool* passing) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.own_group) {
    flags = static_cast<short>(flags | POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t mask;
  if (watching) {
    mask = mask_before;
  } else {
    sigprocmask(SIG_SETMASK, nullptr, &mask);
  }
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!request.error_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, request.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  pid_t pid = -1;
  const int error = posix_spawn(&pid, request.program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    if (reason != nullptr) *reason = system_reason(error);
    if (passing != nullptr) *passing = passes(error);
    return 0;
  }
  process.id = pid;
  return 1;
}

}  // namespace

int start_process(const StartRequest& request, Process& process, std::string* reason, bool* passing) {
  if (passing != nullptr) *passing = false;
  std::vector<std::string> words;
  words.reserve(request.arguments.size() + 1);
  words.push_back(request.program);
  words.insert(words.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (request.this_program) return spawn_process(request, argv.data(), process, reason, passing);

  int error_fd = -1;
  if (!request.error_file.empty()) {
    error_fd = open(request.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (error_fd < 0) {
      if (reason != nullptr) *reason = request.error_file + ": " + system_reason(errno);
      return 0;
    }
  }
  int report[2] = {-1, -1};
  if (pipe(report) != 0) {
    if (reason != nullptr) *reason = system_reason(errno);
    if (error_fd >= 0) close(error_fd);
    return 0;
  }
  fcntl(report[0], F_SETFD, FD_CLOEXEC);
  fcntl(report[1], F_SETFD, FD_CLOEXEC);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) become(request.program.c_str(), argv.data(), error_fd, request.own_group, report[1], parent);
  const int fork_error = errno;
  close(report[1]);
  if (error_fd >= 0) close(error_fd);
  if (pid < 0) {
    close(report[0]);
    if (reason != nullptr) *reason = system_reason(fork_error);
    if (passing != nullptr) *passing = passes(fork_error);
    return 0;
  }
  // The group is set on both sides, so that it exists before end_process
  // can be called, whichever side runs first.
  if (request.own_group) setpgid(pid, pid);
  int exec_error = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  process.id = pid;
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (reason != nullptr) *reason = system_reason(exec_error);
    if (passing != nullptr) *passing = passes(exec_error);
    return 0;
  }
  return 1;
}

ProcessEnd wait_for_process(const Process& process) {
  int status = 0;
  for (;;) {
    if (waitpid(static_cast<pid_t>(process.id), &status, 0) >= 0) return end_of(status);
    if (errno != EINTR) return {};
  }
}

void watch_stop_requests() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : kStopSignals) sigaddset(&blocked, s);
  sigaddset(&blocked, SIGCHLD);
  sigprocmask(SIG_BLOCK, &blocked, &mask_before);
  watching = true;
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) {
    struct sigaction before {};
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
  // SIGCHLD's default is to be discarded: a handler makes it wake
  // sigsuspend.
  action.sa_handler = note_child;
  action.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, nullptr);
  // A console that went away does not stop the batch.
  signal(SIGPIPE, SIG_IGN);
}

int stop_request() { return static_cast<int>(stop_signal); }

long wait_for_any(std::span<const Process> running, ProcessEnd& end) {
  for (;;) {
    if (stop_signal != 0) return -1;
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      for (std::size_t i = 0; i < running.size(); ++i) {
        if (running[i].id == pid) {
          end = end_of(status);
          return static_cast<long>(i);
        }
      }
      continue;  // not one of these
    }
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0 && running.empty()) return -1;
    sigset_t waiting = mask_before;
    for (int s : kStopSignals) sigdelset(&waiting, s);
    sigdelset(&waiting, SIGCHLD);
    sigsuspend(&waiting);
  }
}

void end_process(const Process& process) {
  if (process.id <= 0) return;
  if (kill(-static_cast<pid_t>(process.id), SIGTERM) != 0) kill(static_cast<pid_t>(process.id), SIGTERM);
}

int stopped_status(int request) { return 128 + request; }

std::intptr_t own_process_id() { return getpid(); }

bool end_with_starter(std::intptr_t starter) {
#if defined(PR_SET_PDEATHSIG)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  return getppid() == static_cast<pid_t>(starter);
}

std::string own_program(const std::string& argv0) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) return std::string(path, static_cast<std::size_t>(n));
  if (argv0.find('/') != std::string::npos) return argv0;
  const char* search = std::getenv("PATH");
  const std::string_view folders = search != nullptr ? search : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = folders.find(':', start);
    const std::string_view folder = folders.substr(start, colon == std::string_view::npos ? colon : colon - start);
    // Built by appending in place: string sums give GCC's -Wrestrict a
    // false hit at -O3.
    std::string candidate;
    candidate.reserve(folder.size() + argv0.size() + 2);
    candidate.append(folder.empty() ? std::string_view(".") : folder);
    candidate.push_back('/');
    candidate.append(argv0);
    if (is_program(candidate)) return candidate;
    if (colon == std::string_view::npos) return argv0;
    start = colon + 1;
  }
}

bool is_program(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

#if defined(__linux__)
namespace {

// The processors in this process's affinity mask (as taskset or a
// scheduler's allocation sets it), 0 when it cannot be had. The mask is
// asked for in sets of growing size, since a system may have more
// processors than a cpu_set_t holds.
unsigned affinity_count() {
  for (std::size_t processors = 1024; processors <= (std::size_t{1} << 20); processors *= 2) {
    cpu_set_t* set = CPU_ALLOC(processors);
    if (set == nullptr) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(size, set);
    const int got = sched_getaffinity(0, size, set);
    const int error = errno;
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? static_cast<unsigned>(count) : 0;
    if (error != EINVAL) return 0;
  }
  return 0;
}

// The processors this process's cgroup v2 quota allows, 0 when none is
// set (or there is no cgroup v2 tree at its usual mount).
unsigned cgroup_count() {
  // /proc/self/cgroup has a line for each cgroup v1 hierarchy beside the
  // one of cgroup v2: a few hundred bytes.
  constexpr std::size_t kMostCgroupText = 16384;
  std::vector<std::uint8_t> bytes;
  if (!read_first_bytes("/proc/self/cgroup", kMostCgroupText, bytes, nullptr)) return 0;
  const std::string path = cgroup_of(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return path.empty() ? 0 : cgroup_processor_limit("/sys/fs/cgroup", path);
}

}  // namespace
#endif

unsigned processor_count() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  unsigned count = online >= 1 ? static_cast<unsigned>(online) : 1;
#if defined(__linux__)
  const unsigned allowed = affinity_count();
  if (allowed != 0) count = allowed;
  const unsigned quota = cgroup_count();
  if (quota != 0) count = std::min(count, quota);
#endif
  return std::max(count, 1u);
}

void release_file_lock(FileLock& lock) {
  if (lock.handle < 0) return;
  close(static_cast<int>(lock.handle));
  lock.handle = -1;
}

}  // namespace platform
