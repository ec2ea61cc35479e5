#include "support/faults.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <set>

extern "C" {
int __real_openat(int directory, const char* path, int flags, ...);
int __real_openat64(int directory, const char* path, int flags, ...);
ssize_t __real_writev(int fd, const struct iovec* iov, int count);
int __real_close(int fd);
int __real_renameat(int from_directory, const char* from, int to_directory, const char* to);
int __real_renameat2(int from_directory, const char* from, int to_directory, const char* to, unsigned int flags);
}

namespace fixture {

namespace {

bool armed = false;
Fault fault;
int seen = 0;
bool fired = false;
bool short_pending = false;
// The descriptors of files the program created: only their close is an
// operation of the write path (not that of a directory or the movie).
std::set<int> created;

// True when this call of `op` is the one that fails.
bool fails_now(FileOp op) {
  if (!armed) return false;
  if (fault.op != FileOp::any && fault.op != op) return false;
  if (fault.trickle != 0) return false;
  ++seen;
  return seen == fault.nth;
}

}  // namespace

void arm_fault(const Fault& f) {
  fault = f;
  armed = true;
  seen = 0;
  fired = false;
  short_pending = false;
}

void disarm_faults() { armed = false; }
bool fault_fired() { return fired; }
int operations_seen() { return seen; }

}  // namespace fixture

using fixture::FileOp;

namespace {

// A 32-bit build with 64-bit file offsets calls openat64 for openat.
template <typename Open>
int open_or_fail(Open real_open, int directory, const char* path, int flags, mode_t mode) {
  const bool creates = (flags & O_CREAT) != 0;
  if (creates && fixture::fails_now(FileOp::open)) {
    fixture::fired = true;
    errno = fixture::fault.error;
    return -1;
  }
  const int fd = real_open(directory, path, flags, mode);
  if (creates && fd >= 0) fixture::created.insert(fd);
  return fd;
}

}  // namespace

#define ANIMJ_OPEN_WRAPPER(name)                                                      \
  extern "C" int __wrap_##name(int directory, const char* path, int flags, ...) {    \
    mode_t mode = 0;                                                                  \
    if ((flags & O_CREAT) != 0) {                                                     \
      va_list args;                                                                   \
      va_start(args, flags);                                                          \
      mode = static_cast<mode_t>(va_arg(args, int));                                  \
      va_end(args);                                                                   \
    }                                                                                 \
    return open_or_fail(__real_##name, directory, path, flags, mode);                 \
  }
ANIMJ_OPEN_WRAPPER(openat)
ANIMJ_OPEN_WRAPPER(openat64)

extern "C" ssize_t __wrap_writev(int fd, const struct iovec* iov, int count) {
  using namespace fixture;
  if (armed && fault.trickle != 0 && count > 0) {
    // At most `trickle` bytes of the first buffer.
    iovec first = iov[0];
    if (first.iov_len > fault.trickle) first.iov_len = fault.trickle;
    return __real_writev(fd, &first, 1);
  }
  if (short_pending) {
    short_pending = false;
    fired = true;
    errno = fault.error;
    return -1;
  }
  if (fails_now(FileOp::write)) {
    if (fault.short_by == 0 || count == 0) {
      fired = true;
      errno = fault.error;
      return -1;
    }
    short_pending = true;
    iovec first = iov[0];
    if (first.iov_len > fault.short_by) first.iov_len = fault.short_by;
    return __real_writev(fd, &first, 1);
  }
  return __real_writev(fd, iov, count);
}

extern "C" int __wrap_close(int fd) {
  const int result = __real_close(fd);
  if (fixture::created.erase(fd) == 0) return result;
  if (fixture::fails_now(FileOp::close)) {
    // The descriptor is released either way, as close(2) does on EIO.
    fixture::fired = true;
    errno = fixture::fault.error;
    return -1;
  }
  return result;
}

extern "C" int __wrap_renameat(int from_directory, const char* from, int to_directory, const char* to) {
  if (fixture::fails_now(FileOp::rename)) {
    fixture::fired = true;
    errno = fixture::fault.error;
    return -1;
  }
  return __real_renameat(from_directory, from, to_directory, to);
}

// The rename that refuses to replace (RENAME_NOREPLACE), which the program
// tries first where the system has it: a rename like the other.
extern "C" int __wrap_renameat2(int from_directory, const char* from, int to_directory, const char* to,
                                unsigned int flags) {
  if (fixture::fails_now(FileOp::rename)) {
    fixture::fired = true;
    errno = fixture::fault.error;
    return -1;
  }
  return __real_renameat2(from_directory, from, to_directory, to, flags);
}
