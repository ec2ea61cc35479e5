#include "output/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// The temporary file being written, for the signal handler: its name is
// composed here before the file is created, and `pending` is set (with the
// signals blocked) only while a file of that name is ours.
constexpr std::size_t kLongestPath = 4096 + 64;
char pending_path[kLongestPath];
volatile sig_atomic_t pending = 0;

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_pending_and_die(int signal_number) {
  // Only async-signal-safe calls here. The handler was installed with
  // SA_RESETHAND, so the raised signal takes its default action as soon as
  // the handler returns.
  if (pending != 0) unlink(pending_path);
  raise(signal_number);
}

// Blocks the interrupting signals for as long as it lives, so that creating
// (or renaming) the temporary file and recording it happen as one step.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kInterrupts) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t saved_{};
};

// Six letters and digits, from the kernel's random source (or, failing
// that, the clock): two runs in one directory never pick the same name,
// and a name that is taken is simply tried again.
std::string random_part() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint8_t bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    t ^= static_cast<std::uint64_t>(getpid()) << 40;
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(t >>= 7);
  }
  std::string part;
  for (std::uint8_t b : bytes) part += kAlphabet[b % (sizeof kAlphabet - 1)];
  return part;
}

// ".<final name>.<random>.tmp" in the final name's directory. It begins
// with a point and ends in ".tmp", so it is never a frame or listing name
// of any base; a long final name is shortened in it to stay within the
// 255 bytes a name may have.
std::string temporary_name(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string directory = name.substr(0, start);
  const std::string file = name.substr(start, 200);
  return directory + "." + file + "." + random_part() + ".tmp";
}

// True when `name` leads, through any path or link, to the file `keep`.
bool names_file(const std::string& name, const FileIdentity& keep) {
  if (!keep.known) return false;
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) return false;
  return static_cast<std::uint64_t>(info.st_dev) == keep.device &&
         static_cast<std::uint64_t>(info.st_ino) == keep.inode;
}

// Creates the temporary file for `name` and records it as pending.
// Returns the descriptor, or -1.
int create_temporary(const std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temporary = temporary_name(name);
    if (temporary.size() >= kLongestPath) return -1;
    InterruptsHeld held;
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      std::memcpy(pending_path, temporary.c_str(), temporary.size() + 1);
      pending = 1;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void remove_pending() {
  InterruptsHeld held;
  unlink(pending_path);
  pending = 0;
}

// Writes every byte of `parts`, going on after short writes.
bool write_all(int fd, std::span<const std::span<const std::uint8_t>> parts) {
  std::vector<iovec> left;
  for (const auto& part : parts) {
    if (!part.empty()) left.push_back({const_cast<std::uint8_t*>(part.data()), part.size()});
  }
  std::size_t first = 0;
  while (first < left.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
    const ssize_t n = writev(fd, &left[first], count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto done = static_cast<std::size_t>(n);
    while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
    if (first < left.size()) {
      left[first].iov_base = static_cast<std::uint8_t*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return true;
}

}  // namespace

int begin_whole_file(WholeFile& file, const std::string& name, const FileIdentity& keep) {
  file = WholeFile{name, -1, false};
  if (names_file(name, keep)) return 0;
  file.fd = create_temporary(name);
  return file.fd >= 0 ? 1 : 0;
}

void write_whole_file(WholeFile& file, std::span<const std::span<const std::uint8_t>> parts) {
  if (!file.failed && !write_all(file.fd, parts)) file.failed = true;
}

int finish_whole_file(WholeFile& file) {
  bool written = !file.failed;
  written = close(file.fd) == 0 && written;
  file.fd = -1;
  if (written) {
    InterruptsHeld held;
    if (rename(pending_path, file.name.c_str()) == 0) {
      pending = 0;
      return 1;
    }
  }
  remove_pending();
  return 0;
}

int save_whole_file(const std::string& name, std::span<const std::span<const std::uint8_t>> parts,
                    const FileIdentity& keep) {
  WholeFile file;
  if (!begin_whole_file(file, name, keep)) return 0;
  // The file's blocks at once, before the bytes: a filesystem that cannot
  // (EOPNOTSUPP) simply allocates as the write goes. Any real trouble, a
  // full disk say, the write reports.
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size();
  if (total > 0) fallocate(file.fd, 0, 0, static_cast<off_t>(total));
  write_whole_file(file, parts);
  return finish_whole_file(file);
}

void install_interrupt_cleanup() {
  struct sigaction action {};
  action.sa_handler = remove_pending_and_die;
  sigemptyset(&action.sa_mask);
  for (int s : kInterrupts) sigaddset(&action.sa_mask, s);
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int s : kInterrupts) {
    // A signal the program was started with ignored (nohup) stays ignored.
    struct sigaction before {};
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}
