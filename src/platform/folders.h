// Folders and the facts of files, for the folder converter: a folder's
// entries, paths with their links resolved, folders made and removed, a
// file's size and time, and a file's first bytes. The same on every system
// (folders.cpp, over the standard library's filesystem and, for the read,
// the system's own open and read, system.h). Names are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The separator this system puts between a folder and a name.
extern const char kFolderSeparator;

// "a" and "b" as "a/b" (on Windows "a\b"); "a/" and "b" as "a/b".
std::string join_path(const std::string& folder, const std::string& name);

// `other` is what is neither a regular file, a folder nor a link: a FIFO,
// a device, a socket.
enum class EntryKind { file, folder, link, other };
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::other;  // the entry itself: a link is not followed
};

// The entries of the folder, in no set order. Returns 1, or 0 with the
// system's reason when it cannot be read.
int list_folder(const std::string& path, std::vector<FolderEntry>& entries, std::string* reason);

// Whether `path` is a folder, following links.
bool is_folder(const std::string& path);

// Whether `path` is a plain file, following links.
bool is_file(const std::string& path);

// The absolute path of `path` with every link resolved. A path that is
// not all there yet (an OUTPUT to be made) has its longest head that is
// there resolved and the rest appended as written, without "." and "..".
// Empty when it cannot be had.
std::string resolved_path(const std::string& path);

// True when the resolved path `inner` is `outer` or lies under it.
bool path_within(const std::string& inner, const std::string& outer);

// Makes the folder and those above it that are missing. Returns 1, or 0
// with the system's reason.
int make_folders(const std::string& path, std::string* reason);

// Removes a file, an empty folder, or a folder with everything in it; a
// name that is not there is no failure. Return 1 when it is gone.
int remove_file(const std::string& path);
int remove_empty_folder(const std::string& path);
int remove_tree(const std::string& path);

// A file's size and last change (a count of the system's clock ticks:
// equal only when unchanged), following links.
struct FileFacts {
  bool regular = false;  // false also when there is nothing
  std::uint64_t size = 0;
  std::int64_t time = 0;
};
FileFacts file_facts(const std::string& path);

// The first up to `most` bytes of the regular file `path`, opened without
// waiting on a writer (a FIFO, a device, a socket or a folder gives none),
// read to its end or to `most`, whatever size the system gives it. Returns
// 1, or 0 with the system's reason when a file cannot be opened or read.
int read_first_bytes(const std::string& path, std::size_t most, std::vector<std::uint8_t>& bytes,
                     std::string* reason);

}  // namespace platform
