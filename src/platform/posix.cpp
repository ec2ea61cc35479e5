// The platform interface on POSIX systems (Linux, the BSDs, macOS). Calls
// that only some systems have are used where the build found them
// (platform/config.h); everywhere else a portable fall-back runs.
//
// New files: every call works through the output directory, opened when
// the first file in it is created and kept for the run, so that a
// directory renamed meanwhile still gets whole files only, and so that only
// the final name's last component must fit the system's limits. The
// temporary file is created with O_EXCL and O_NOFOLLOW, with permissions
// 0666 less the umask, and a rename (renameat, or renameat2) puts it in
// place: a final name that is a symbolic link is replaced by the new file,
// and the link's target is never opened.
//
// What a file costs the system: openat, fallocate, writev, close and one
// rename; with the line the driver prints, six calls a frame. Nothing else
// where the final name is not there yet: no signal is blocked (the handler
// learns the temporary's name through an atomic, below), the temporary
// names come from one random seed per run (temporary_name.cpp), and the
// check that the final name is not the movie costs no call, since
// renameat2's RENAME_NOREPLACE, where there is one, puts the file in place
// only if nothing has the name. A name that is there (an earlier run's
// frame) is looked up with fstatat and replaced with renameat; after one
// such name the next is looked up first, so a run over an earlier run's
// frames costs one call more a file (seven a frame), not two. Without
// RENAME_NOREPLACE every file is looked up first.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/config.h"
#include "platform/platform.h"
#include "platform/system.h"

#if ANIMJ_HAVE_MADV_HUGEPAGE
#include <sys/mman.h>
#endif
#if ANIMJ_HAVE_GETRANDOM
#include <sys/random.h>
#endif

namespace platform {

namespace {

// ---- Memory -------------------------------------------------------------------

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size a block takes huge pages. An output image of 640 x 400
// (750 KiB) is among them: the rows a frame changes are scattered over
// it, and with small pages each of them costs a TLB miss.
constexpr std::size_t kLargeBlock = kHugePage / 4;

// ---- Signals ------------------------------------------------------------------

// The temporary file being written, for the signal handler. No signal is
// blocked on the way (a pair of sigprocmask calls around each of the
// create, the rename and the removal cost four calls a file): the name is
// published to the handler through `pending`, a lock-free atomic that the
// handler reads, and its state says what the handler may remove:
//   kNone      nothing;
//   kCreating  the name in pending_leaf is about to be created with
//              O_EXCL, or has just been and the descriptor is not yet
//              recorded, or the create has failed (EEXIST: perhaps another
//              process's file). The handler removes the file only if it
//              is open in this process (open_here), so only this run's;
//   kCreated   the file is this run's, being written or closed: the
//              handler removes it.
// pending_leaf and pending_directory are written only in kNone, and the
// store that leaves kNone publishes them. The state goes back to kNone
// just after the rename (or the removal) returns; a signal in between
// unlinks a name that is no longer there, which only matters if another
// process made a file of that very name (its random letters too) in those
// few instructions.
constexpr std::size_t kLongestLeaf = 256;
enum PendingState : int { kNone, kCreating, kCreated };
char pending_leaf[kLongestLeaf];
int pending_directory = -1;
std::atomic<int> pending{kNone};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

// Every signal whose default action ends the process and that a program
// may catch. SIGXFSZ is not among them: a write past a size limit is an
// ordinary failed write here.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS}) {
    sigaddset(&set, s);
  }
#if defined(SIGPOLL)
  sigaddset(&set, SIGPOLL);
#endif
#if defined(SIGSTKFLT)
  sigaddset(&set, SIGSTKFLT);
#endif
#if defined(SIGPWR)
  sigaddset(&set, SIGPWR);
#endif
#if defined(SIGEMT)
  sigaddset(&set, SIGEMT);
#endif
#if defined(SIGLOST)
  sigaddset(&set, SIGLOST);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
#endif
  return set;
}

const sigset_t& handled_signals() {
  static const sigset_t set = ending_signals();
  return set;
}

// True when the file `leaf` names in `directory` is open in this process.
// Called by the handler in kCreating, which comes between publishing the
// name and recording openat's descriptor: openat gives the lowest
// descriptor not in use, and nothing is closed before it is recorded, so
// the descriptors below it are all open and the first closed one ends the
// search. Only async-signal-safe calls.
bool open_here(int directory, const char* leaf) {
  struct stat named {};
  if (fstatat(directory, leaf, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  for (int fd = 0;; ++fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
      if (errno == EBADF) return false;
      continue;
    }
    if (info.st_dev == named.st_dev && info.st_ino == named.st_ino) return true;
  }
}

extern "C" void remove_pending_and_die(int signal_number) {
  // Only async-signal-safe calls here. The handler was installed with
  // SA_RESETHAND and the signal is blocked while it runs, so the raised
  // signal takes its default action (a core dump where that is the
  // default) as soon as the handler returns.
  const int state = pending.load();
  if (state == kCreated || (state == kCreating && open_here(pending_directory, pending_leaf))) {
    unlinkat(pending_directory, pending_leaf, 0);
  }
  raise(signal_number);
}

// ---- The output directory -------------------------------------------------------

// A descriptor that can only name the directory where the system has one:
// it needs search permission alone, not read permission.
#if defined(O_PATH)
constexpr int kDirectoryAccess = O_PATH;
#elif defined(O_SEARCH)
constexpr int kDirectoryAccess = O_SEARCH;
#else
constexpr int kDirectoryAccess = O_RDONLY;
#endif

struct OutputDirectory {
  std::string path;
  int descriptor = -1;
};
OutputDirectory output_directory;

// The new file being written: its descriptor, the output directory's (not
// owned), and the final and temporary names as the calls on that
// directory take them.
struct NewFile {
  int descriptor = -1;
  int directory = -1;
  std::string target;
  std::string temporary;
};
NewFile new_file;

// The rename that refuses to replace a name already there, where the C
// library has it (Linux's renameat2, glibc 2.28 and later) and the build
// allows the Linux-only calls.
#if ANIMJ_LINUX_EXTRAS && defined(RENAME_NOREPLACE)
#define ANIMJ_RENAME_NOREPLACE 1
// first: tried before anything else; after: the name before was taken, so
// this one is looked up first; never: the system refused it once.
enum class Choice { first, after, never };
Choice rename_without_replacing = Choice::first;
#else
#define ANIMJ_RENAME_NOREPLACE 0
#endif

// "dir/sub/name" gives "dir/sub" and "name"; "name" gives "." and "name";
// "/name" gives "/" and "name".
std::pair<std::string, std::string> split_name(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {".", name};
  return {slash == 0 ? "/" : name.substr(0, slash), name.substr(slash + 1)};
}

// The directory's descriptor, opened when it is first asked for. Returns
// -1 when it cannot be opened.
int open_directory(const std::string& path) {
  if (output_directory.descriptor >= 0 && output_directory.path == path) return output_directory.descriptor;
  const int descriptor = open(path.c_str(), kDirectoryAccess | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  if (output_directory.descriptor >= 0) close(output_directory.descriptor);
  output_directory = {path, descriptor};
  return descriptor;
}

}  // namespace

void* allocate_large_block(std::size_t size) {
  if (size < kLargeBlock) return ::operator new(size);
  if (size > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, rounded) != 0) throw std::bad_alloc();
#if ANIMJ_HAVE_MADV_HUGEPAGE
  madvise(block, rounded, MADV_HUGEPAGE);  // only advice: without it, small pages
#endif
  return block;
}

void free_large_block(void* block, std::size_t size) noexcept {
  if (size < kLargeBlock) {
    ::operator delete(block);
  } else {
    std::free(block);
  }
}

bool open_regular_file(const std::string& path, OpenedFile& file, ReadFailure& failure) {
  // Without blocking, so that a FIFO with no writer cannot hold the
  // program in the open; it is refused just after.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    failure.reason = error == ENOENT                     ? CantOpen::no_such_file
                     : error == EACCES || error == EPERM ? CantOpen::permission_denied
                                                         : CantOpen::other;
    if (failure.reason == CantOpen::other) failure.system_reason = last_system_error();
    return false;
  }
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  if (!known || !S_ISREG(info.st_mode) || info.st_size < 0) {
    if (!known) {
      failure = {CantOpen::other, last_system_error(), 0};
    } else if (!S_ISREG(info.st_mode)) {
      failure.reason = S_ISDIR(info.st_mode) ? CantOpen::directory : CantOpen::not_regular;
    } else {
      failure = {CantOpen::other, "the system gives the file a negative size", 0};
    }
    close(fd);
    return false;
  }
  file.descriptor = fd;
  file.identity = {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  file.size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::int64_t read_file_piece(const OpenedFile& file, std::uint8_t* into, std::size_t most) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(file.descriptor), into, most);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

void close_opened_file(OpenedFile& file) {
  close(static_cast<int>(file.descriptor));
  file.descriptor = -1;
}

std::string last_system_error() { return system_reason(errno); }

int create_new_file(const std::string& name) {
  const auto [directory, leaf] = split_name(name);
  new_file = NewFile{};
  new_file.directory = open_directory(directory);
  if (new_file.directory < 0) return 0;
  new_file.target = leaf;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temporary = temporary_leaf(leaf);
    if (temporary.size() >= kLongestLeaf) return 0;
    // Published before the create, so that a signal at any point of it
    // finds the name (kCreating: removed only if this process has it open).
    std::memcpy(pending_leaf, temporary.c_str(), temporary.size() + 1);
    pending_directory = new_file.directory;
    pending.store(kCreating);
    const int fd = openat(new_file.directory, temporary.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      pending.store(kCreated);
      new_file.descriptor = fd;
      new_file.temporary = std::move(temporary);
      return 1;
    }
    const int error = errno;
    pending.store(kNone);
    if (error != EEXIST) return 0;
  }
  return 0;
}

void reserve_new_file(std::uint64_t size) {
#if ANIMJ_HAVE_FALLOCATE
  // A filesystem that cannot (EOPNOTSUPP) simply allocates as the write
  // goes; a size past a limit (EFBIG) or a full disk the write reports.
  if (size > 0 && size <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    fallocate(new_file.descriptor, 0, 0, static_cast<off_t>(size));
  }
#else
  (void)size;
#endif
}

int write_new_file(std::span<const std::uint8_t> bytes) {
  // writev with one buffer, as write would: the write path's fault seam
  // (tests/support/faults.h) wraps writev.
  iovec left{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  while (left.iov_len > 0) {
    const ssize_t n = writev(new_file.descriptor, &left, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    left.iov_base = static_cast<std::uint8_t*>(left.iov_base) + n;
    left.iov_len -= static_cast<std::size_t>(n);
  }
  return 1;
}

int seek_new_file(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  return lseek(new_file.descriptor, static_cast<off_t>(offset), SEEK_SET) >= 0 ? 1 : 0;
}

std::int64_t read_new_file_at(std::uint64_t offset, std::uint8_t* into, std::size_t most) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  for (;;) {
    const ssize_t n = pread(new_file.descriptor, into, most, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

int close_new_file() {
  if (new_file.descriptor < 0) return 0;
  const int closed = close(new_file.descriptor);
  new_file.descriptor = -1;
  return closed == 0 ? 1 : 0;
}

int replace_with_new_file(const FileIdentity& keep) {
  const int dir = new_file.directory;
  const char* from = new_file.temporary.c_str();
  const char* to = new_file.target.c_str();
  if (keep.known) {
#if ANIMJ_RENAME_NOREPLACE
    // A final name that is not there cannot lead to the movie: the rename
    // that refuses to replace (one call) both checks and puts the file in
    // place. It is tried first unless the name before was taken, as every
    // name is when a run writes over an earlier one's frames.
    if (rename_without_replacing == Choice::first) {
      if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) {
        pending.store(kNone);
        return 1;
      }
      if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOTSUP || errno == EPERM) {
        rename_without_replacing = Choice::never;  // not on this filesystem, kernel or sandbox
      } else if (errno != EEXIST) {
        return 0;
      }
    }
#endif
    // Through any link, as the file would be opened; a name that leads
    // nowhere (missing, a dangling link) is not the movie.
    struct stat info {};
    const bool there = fstatat(dir, to, &info, 0) == 0;
    if (there && static_cast<std::uint64_t>(info.st_dev) == keep.device &&
        static_cast<std::uint64_t>(info.st_ino) == keep.inode) {
      return 0;
    }
#if ANIMJ_RENAME_NOREPLACE
    if (rename_without_replacing != Choice::never) rename_without_replacing = there ? Choice::after : Choice::first;
#endif
  }
  if (renameat(dir, from, dir, to) != 0) return 0;
  pending.store(kNone);
  return 1;
}

void remove_new_file() {
  if (new_file.descriptor >= 0) close_new_file();
  unlinkat(new_file.directory, new_file.temporary.c_str(), 0);
  pending.store(kNone);
}

void install_interrupt_cleanup() {
  struct sigaction action {};
  action.sa_handler = remove_pending_and_die;
  action.sa_mask = handled_signals();
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&handled_signals(), s) != 1) continue;
    // A signal the program was started with ignored (nohup) stays ignored,
    // and one that already has a handler (a sanitizer's) keeps it.
    struct sigaction before {};
    if (sigaction(s, nullptr, &before) != 0 || before.sa_handler != SIG_DFL) continue;
    sigaction(s, &action, nullptr);
  }
  // A file size limit: the write fails with EFBIG, and the save with it.
  struct sigaction before {};
  if (sigaction(SIGXFSZ, nullptr, &before) == 0 && before.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
  // A console that went away does not stop the frames.
  signal(SIGPIPE, SIG_IGN);
}

void random_bytes(std::span<std::uint8_t> bytes) {
  bool random = false;
#if ANIMJ_HAVE_GETRANDOM
  random = getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) == static_cast<ssize_t>(bytes.size());
#elif ANIMJ_HAVE_GETENTROPY
  random = bytes.size() <= 256 && getentropy(bytes.data(), bytes.size()) == 0;
#elif ANIMJ_HAVE_ARC4RANDOM_BUF
  arc4random_buf(bytes.data(), bytes.size());
  random = true;
#endif
  if (random) return;
  auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  t ^= static_cast<std::uint64_t>(getpid()) << 40;
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(t >>= 7);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + std::max(argc, 0));
}

int read_answer_line() {
  int first = -1;
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return first;
    if (first < 0) first = byte;
    if (byte == '\n') return first;
  }
}

const char* text_line_end() { return "\n"; }

bool error_is_terminal() { return isatty(2) == 1; }

bool open_standard_descriptors() {
  bool output_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since those below are open.
    if (open("/dev/null", O_RDWR) != fd) std::_Exit(1);
    if (fd == 1) output_closed = true;
  }
  return output_closed;
}

void fail_writes_to_closed_pipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
