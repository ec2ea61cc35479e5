// Folders and the facts of files (folders.h), the same on every system:
// the standard library's filesystem, with every name turned from UTF-8
// into the system's own form and back (on POSIX systems, the same bytes;
// on Windows, UTF-16), every call with an error_code, so that nothing
// throws; and the read of a file's first bytes through the system's open
// and read (system.h), as the movie is read.
#include "platform/folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform {

namespace fs = std::filesystem;

#if defined(_WIN32)
const char kFolderSeparator = '\\';
#else
const char kFolderSeparator = '/';
#endif

namespace {

fs::path native(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool ends_in_separator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == kFolderSeparator);
}

}  // namespace

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return ends_in_separator(folder) ? folder + name : folder + kFolderSeparator + name;
}

int list_folder(const std::string& path, std::vector<FolderEntry>& entries, std::string* reason) {
  std::error_code error;
  fs::directory_iterator it(native(path), error);
  const fs::directory_iterator end;
  for (; !error && it != end; it.increment(error)) {
    FolderEntry entry;
    entry.name = utf8(it->path().filename());
    std::error_code kind_error;
    const fs::file_status status = it->symlink_status(kind_error);
    // An entry whose kind cannot be had is taken for a file, so that the
    // read that follows gives the reason.
    entry.kind = kind_error                    ? EntryKind::file
                 : fs::is_symlink(status)      ? EntryKind::link
                 : fs::is_directory(status)    ? EntryKind::folder
                 : fs::is_regular_file(status) ? EntryKind::file
                                               : EntryKind::other;
    entries.push_back(std::move(entry));
  }
  if (error) {
    if (reason != nullptr) *reason = system_reason(error);
    return 0;
  }
  return 1;
}

bool is_folder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(native(path), error);
}

bool is_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(native(path), error);
}

std::string resolved_path(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(native(path), error);
  if (error) return {};
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) return {};
  std::string text = utf8(resolved.lexically_normal());
  while (text.size() > 1 && ends_in_separator(text) && text[text.size() - 2] != ':') text.pop_back();
  return text;
}

bool path_within(const std::string& inner, const std::string& outer) {
  const fs::path a = native(inner).lexically_normal();
  const fs::path b = native(outer).lexically_normal();
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

int make_folders(const std::string& path, std::string* reason) {
  std::error_code error;
  fs::create_directories(native(path), error);
  if (!error && fs::is_directory(native(path), error)) return 1;
  if (reason != nullptr) *reason = error ? system_reason(error) : "not a folder";
  return 0;
}

int remove_file(const std::string& path) {
  std::error_code error;
  fs::remove(native(path), error);
  return error ? 0 : 1;
}

int remove_empty_folder(const std::string& path) { return remove_file(path); }

int remove_tree(const std::string& path) {
  std::error_code error;
  fs::remove_all(native(path), error);
  return error ? 0 : 1;
}

FileFacts file_facts(const std::string& path) {
  FileFacts facts;
  std::error_code error;
  const fs::path name = native(path);
  if (!fs::is_regular_file(name, error)) return facts;
  const std::uintmax_t size = fs::file_size(name, error);
  if (error) return facts;
  const fs::file_time_type time = fs::last_write_time(name, error);
  if (error) return facts;
  facts.regular = true;
  facts.size = static_cast<std::uint64_t>(size);
  facts.time = static_cast<std::int64_t>(time.time_since_epoch().count());
  return facts;
}

int read_first_bytes(const std::string& path, std::size_t most, std::vector<std::uint8_t>& bytes,
                     std::string* reason) {
  bytes.clear();
  OpenedFile file;
  ReadFailure failure;
  if (!open_regular_file(path, file, failure)) {
    // Not a regular file: no bytes, and no failure either.
    if (failure.reason == CantOpen::directory || failure.reason == CantOpen::not_regular) return 1;
    if (reason != nullptr) {
      *reason = failure.reason == CantOpen::no_such_file        ? "no such file"
                : failure.reason == CantOpen::permission_denied ? "permission denied"
                                                                : failure.system_reason;
    }
    return 0;
  }
  // Read to the end, not to the size the system gave: the files the
  // system makes of its own state (under /proc and /sys) say they hold
  // none.
  bytes.resize(most);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::int64_t n = read_file_piece(file, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (reason != nullptr) *reason = last_system_error();
      close_opened_file(file);
      return 0;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  close_opened_file(file);
  return 1;
}

}  // namespace platform
