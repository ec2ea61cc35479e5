// The folder converter's own places in OUTPUT on POSIX systems
// (own_folder.h): every name opened, made and removed relative to its
// folder's descriptor (openat, mkdirat, unlinkat) with O_NOFOLLOW, so that
// a link put at one of the names, before or during the run, is never
// followed.
//
// The lock of OUTPUT is a file of byte-range locks (fcntl), which the
// system releases when the process ends and which network file systems
// carry between machines:
//
//   byte 0      the gate: held, waiting for it, while a run takes its
//               place, so that two runs never look at once
//   byte n      a reading lock for each share of a split into n
//   bytes 1...  a writing lock over all of them for a run of every movie
//
// A share of n takes byte n for reading and then asks, by trying and
// letting go of a writing lock, that no other byte from 1 on is held: a
// share of another split, or a run of every movie. The file is removed by
// the last run to let go of it; a run that took the lock of a file just
// removed sees the name's file is another and tries again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/own_folder.h"
#include "platform/platform.h"

namespace platform {

namespace {

// A folder holds the scratch folder's few entries; anything nested deeper
// than this in one is not the batch's.
constexpr int kDeepestClear = 32;
constexpr int kLockTries = 8;

void set_reason(std::string* reason, int error) {
  if (reason != nullptr) *reason = system_reason(error);
}

int descriptor_of(const HeldFolder& folder) { return static_cast<int>(folder.handle); }

InnerKind kind_at(int parent, const char* name) {
  struct stat facts {};
  if (fstatat(parent, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) return InnerKind::none;
  return S_ISLNK(facts.st_mode) ? InnerKind::link : S_ISDIR(facts.st_mode) ? InnerKind::folder : InnerKind::other;
}

// Every entry's name but "." and "..".
bool entry_names(int folder, std::vector<std::string>& names) {
  const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* listing = fdopendir(copy);
  if (listing == nullptr) {
    close(copy);
    return false;
  }
  rewinddir(listing);
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return true;
}

bool clear_folder(int folder, const std::string& keep, int depth) {
  std::vector<std::string> names;
  if (!entry_names(folder, names)) return false;
  bool cleared = true;
  for (const std::string& name : names) {
    if (name == keep) continue;
    if (kind_at(folder, name.c_str()) == InnerKind::folder) {
      const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0 || depth >= kDeepestClear) {
        if (inner >= 0) close(inner);
        cleared = false;
        continue;
      }
      cleared = clear_folder(inner, "", depth + 1) && cleared;
      close(inner);
      cleared = unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && cleared;
    } else {
      cleared = (unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) && cleared;
    }
  }
  return cleared;
}

// A byte-range lock set, cleared or tried: `length` 0 runs to the end of
// any file. True when it is in place.
bool lock_range(int file, int command, short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  int done = 0;
  do {
    done = fcntl(file, command, &range);
  } while (done != 0 && errno == EINTR);
  return done == 0;
}

// No other process holds a lock on the bytes: a writing lock there is
// taken and let go at once.
bool range_free(int file, off_t start, off_t length) {
  if (!lock_range(file, F_SETLK, F_WRLCK, start, length)) return false;
  lock_range(file, F_SETLK, F_UNLCK, start, length);
  return true;
}

bool same_file(int file, int folder, const std::string& name) {
  struct stat held {};
  struct stat named {};
  return fstat(file, &held) == 0 && fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool busy_error(int error) { return error == EACCES || error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

int hold_folder(const std::string& path, HeldFolder& folder, std::string* reason) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    set_reason(reason, errno);
    return 0;
  }
  folder.handle = descriptor;
  folder.path = path;
  return 1;
}

InnerKind inner_kind(const HeldFolder& parent, const std::string& name) {
  return kind_at(descriptor_of(parent), name.c_str());
}

int hold_inner_folder(const HeldFolder& parent, const std::string& name, HeldFolder& folder, InnerKind& found,
                      std::string* reason) {
  const int at = descriptor_of(parent);
  found = kind_at(at, name.c_str());
  if (found == InnerKind::link || found == InnerKind::other) return 0;
  if (found == InnerKind::none && mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
    set_reason(reason, errno);
    return 0;
  }
  const int descriptor = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    // Something took the name between the look and the open.
    found = kind_at(at, name.c_str());
    if (found == InnerKind::link || found == InnerKind::other) return 0;
    set_reason(reason, error);
    return 0;
  }
  found = InnerKind::folder;
  folder.handle = descriptor;
  folder.path = parent.path.empty() ? name : (parent.path.back() == '/' ? parent.path + name : parent.path + "/" + name);
  return 1;
}

void let_go_folder(HeldFolder& folder) {
  if (folder.handle >= 0) close(descriptor_of(folder));
  folder.handle = -1;
}

int clear_held_folder(const HeldFolder& folder, const std::string& keep) {
  return clear_folder(descriptor_of(folder), keep, 0) ? 1 : 0;
}

int remove_inner(const HeldFolder& parent, const std::string& name) {
  const int at = descriptor_of(parent);
  const int flags = kind_at(at, name.c_str()) == InnerKind::folder ? AT_REMOVEDIR : 0;
  return unlinkat(at, name.c_str(), flags) == 0 || errno == ENOENT ? 1 : 0;
}

int take_inner_lock(const HeldFolder& folder, const std::string& name, FileLock& lock, bool& busy,
                    std::string* reason) {
  busy = false;
  const int file = openat(descriptor_of(folder), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (file < 0) {
    set_reason(reason, errno);
    return 0;
  }
  int taken = 0;
  do {
    taken = flock(file, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    const int error = errno;
    close(file);
    busy = error == EWOULDBLOCK;
    set_reason(reason, error);
    return 0;
  }
  lock.handle = file;
  return 1;
}

int take_output_lock(const HeldFolder& output, const std::string& name, unsigned shards, FileLock& lock, bool& busy,
                     std::string* reason) {
  busy = false;
  const int at = descriptor_of(output);
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    const int file = openat(at, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0) {
      set_reason(reason, errno);
      return 0;
    }
    if (!lock_range(file, F_SETLKW, F_WRLCK, 0, 1)) {
      set_reason(reason, errno);
      close(file);
      return 0;
    }
    const auto n = static_cast<off_t>(shards);
    bool placed = false;
    if (shards == 0) {
      placed = lock_range(file, F_SETLK, F_WRLCK, 1, 0);
    } else {
      placed = lock_range(file, F_SETLK, F_RDLCK, n, 1) && (n == 1 || range_free(file, 1, n - 1)) &&
               range_free(file, n + 1, 0);
    }
    const int error = errno;
    if (!placed) {
      // Closing lets go of every lock of this process on the file.
      close(file);
      busy = busy_error(error);
      set_reason(reason, error);
      return 0;
    }
    const bool same = same_file(file, at, name);
    lock_range(file, F_SETLK, F_UNLCK, 0, 1);
    if (same) {
      lock.handle = file;
      return 1;
    }
    close(file);
  }
  busy = true;
  set_reason(reason, EAGAIN);
  return 0;
}

void release_output_lock(const HeldFolder& output, const std::string& name, FileLock& lock) {
  if (lock.handle < 0) return;
  const auto file = static_cast<int>(lock.handle);
  // A writing lock over the whole file is had only when no other run
  // holds any of it; the file is then no one else's to wait on.
  if (lock_range(file, F_SETLK, F_WRLCK, 0, 0) && same_file(file, descriptor_of(output), name)) {
    unlinkat(descriptor_of(output), name.c_str(), 0);
  }
  close(file);
  lock.handle = -1;
}

}  // namespace platform
