// The folder converter's own places in OUTPUT on Windows (own_folder.h).
// A link here is a reparse point (a symbolic link or a junction): every
// name is looked at without following one, a reparse point is removed as
// itself and never entered, and a held folder is kept open, which keeps
// it from being removed or renamed while the batch runs.
//
// The lock of OUTPUT is a file of byte-range locks (LockFileEx), as on
// POSIX systems: byte 0 the gate, byte n shared by the shares of a split
// into n, bytes 1... exclusive for a run of every movie. The file is
// removed by the last run to let go of it: it is opened without sharing
// deletion, so the removal fails while any other run has it open.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/own_folder.h"
#include "platform/wide_text.h"

namespace platform {

namespace {

constexpr int kDeepestClear = 32;

void set_reason(std::string* reason, DWORD error) {
  if (reason != nullptr) *reason = system_reason(error);
}

std::string inside(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

InnerKind kind_of(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return InnerKind::none;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return InnerKind::link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? InnerKind::folder : InnerKind::other;
}

HANDLE open_folder(const std::string& path, DWORD flags) {
  return CreateFileW(wide(path).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Removes one entry: a reparse point as itself, a folder with all in it.
bool remove_entry(const std::string& path, int depth);

bool clear_folder(const std::string& folder, const std::string& keep, int depth) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(wide(inside(folder, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::string name = narrow(found.cFileName);
    if (name != "." && name != ".." && name != keep) names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  bool cleared = true;
  for (const std::string& name : names) cleared = remove_entry(inside(folder, name), depth) && cleared;
  return cleared;
}

bool remove_entry(const std::string& path, int depth) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return (folder ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str())) != 0;
  }
  if (!folder) return DeleteFileW(name.c_str()) != 0;
  if (depth >= kDeepestClear) return false;
  const bool cleared = clear_folder(path, "", depth + 1);
  return RemoveDirectoryW(name.c_str()) != 0 && cleared;
}

bool lock_bytes(HANDLE file, DWORD flags, DWORD start, DWORD length) {
  OVERLAPPED at{};
  at.Offset = start;
  return LockFileEx(file, flags, 0, length, 0, &at) != 0;
}

void unlock_bytes(HANDLE file, DWORD start, DWORD length) {
  OVERLAPPED at{};
  at.Offset = start;
  UnlockFileEx(file, 0, length, 0, &at);
}

// "From byte 1 on": far beyond any split's byte.
constexpr DWORD kAllShares = 0x7FFFFFFF;

}  // namespace

int hold_folder(const std::string& path, HeldFolder& folder, std::string* reason) {
  const HANDLE handle = open_folder(path, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    set_reason(reason, GetLastError());
    return 0;
  }
  folder.handle = reinterpret_cast<std::intptr_t>(handle);
  folder.path = path;
  return 1;
}

InnerKind inner_kind(const HeldFolder& parent, const std::string& name) { return kind_of(inside(parent.path, name)); }

int hold_inner_folder(const HeldFolder& parent, const std::string& name, HeldFolder& folder, InnerKind& found,
                      std::string* reason) {
  const std::string path = inside(parent.path, name);
  found = kind_of(path);
  if (found == InnerKind::link || found == InnerKind::other) return 0;
  if (found == InnerKind::none && !CreateDirectoryW(wide(path).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    set_reason(reason, GetLastError());
    return 0;
  }
  const HANDLE handle = open_folder(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    found = kind_of(path);
    if (found != InnerKind::link && found != InnerKind::other) set_reason(reason, error);
    return 0;
  }
  // Looked at again through the handle: what was opened is a folder and
  // no reparse point.
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(handle, &facts) || (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    found = InnerKind::link;
    return 0;
  }
  found = InnerKind::folder;
  folder.handle = reinterpret_cast<std::intptr_t>(handle);
  folder.path = path;
  return 1;
}

void let_go_folder(HeldFolder& folder) {
  if (folder.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(folder.handle));
  folder.handle = -1;
}

int clear_held_folder(const HeldFolder& folder, const std::string& keep) {
  return clear_folder(folder.path, keep, 0) ? 1 : 0;
}

int remove_inner(const HeldFolder& parent, const std::string& name) {
  const std::wstring path = wide(inside(parent.path, name));
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
  // A folder only when it is empty; a reparse point as itself.
  return ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) != 0
             ? 1
             : 0;
}

int take_inner_lock(const HeldFolder& folder, const std::string& name, FileLock& lock, bool& busy,
                    std::string* reason) {
  busy = false;
  const std::string path = inside(folder.path, name);
  if (kind_of(path) == InnerKind::link) {
    set_reason(reason, ERROR_CANT_ACCESS_FILE);
    return 0;
  }
  const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    busy = error == ERROR_SHARING_VIOLATION;
    set_reason(reason, error);
    return 0;
  }
  lock.handle = reinterpret_cast<std::intptr_t>(handle);
  return 1;
}

int take_output_lock(const HeldFolder& output, const std::string& name, unsigned shards, FileLock& lock, bool& busy,
                     std::string* reason) {
  busy = false;
  const std::string path = inside(output.path, name);
  if (kind_of(path) == InnerKind::link) {
    set_reason(reason, ERROR_CANT_ACCESS_FILE);
    return 0;
  }
  const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    set_reason(reason, GetLastError());
    return 0;
  }
  if (!lock_bytes(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1)) {
    set_reason(reason, GetLastError());
    CloseHandle(file);
    return 0;
  }
  const DWORD immediately = LOCKFILE_FAIL_IMMEDIATELY;
  bool placed = false;
  DWORD error = 0;
  if (shards == 0) {
    placed = lock_bytes(file, immediately | LOCKFILE_EXCLUSIVE_LOCK, 1, kAllShares);
    error = GetLastError();
  } else {
    const DWORD n = shards;
    placed = lock_bytes(file, immediately, n, 1);
    error = GetLastError();
    // No other byte from 1 on is held: an exclusive lock there is taken
    // and let go at once.
    const auto free = [&](DWORD start, DWORD length) {
      if (length == 0) return true;
      if (!lock_bytes(file, immediately | LOCKFILE_EXCLUSIVE_LOCK, start, length)) {
        error = GetLastError();
        return false;
      }
      unlock_bytes(file, start, length);
      return true;
    };
    placed = placed && free(1, n - 1) && free(n + 1, kAllShares - n);
  }
  unlock_bytes(file, 0, 1);
  if (!placed) {
    CloseHandle(file);
    busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    set_reason(reason, error);
    return 0;
  }
  lock.handle = reinterpret_cast<std::intptr_t>(file);
  return 1;
}

void release_output_lock(const HeldFolder& output, const std::string& name, FileLock& lock) {
  if (lock.handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
  lock.handle = -1;
  DeleteFileW(wide(inside(output.path, name)).c_str());
}

}  // namespace platform
