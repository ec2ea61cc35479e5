// What each system's file (posix.cpp, windows.cpp) gives the platform code
// that is the same on every system (read_regular_file.cpp,
// temporary_name.cpp): a regular file opened, read in pieces and closed,
// and random bytes. The rest of the tree uses platform.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

namespace platform {

// A file opened for reading: the system's descriptor or handle, the file's
// identity and its size when it was opened.
struct OpenedFile {
  std::intptr_t descriptor = -1;
  FileIdentity identity;
  std::uint64_t size = 0;
};

// Opens `path` for reading without waiting for a writer, and keeps it open
// only when it is a regular file (on Windows, a file on a disk). False, with
// nothing left open and `failure` saying why, otherwise.
bool open_regular_file(const std::string& path, OpenedFile& file, ReadFailure& failure);

// Reads up to `most` bytes into `into`: the count read, 0 at the end of
// the file, -1 on an error, whose reason last_system_error then gives.
std::int64_t read_file_piece(const OpenedFile& file, std::uint8_t* into, std::size_t most);

// The system's reason for the call that just failed, as system_reason
// gives it (errno's, or on Windows GetLastError's).
std::string last_system_error();

// The system's words for an error tidied as system_reason says: the
// closing point, spaces and line ends dropped, the first letter made
// lower-case unless it begins a word in capitals. Every system's reason
// passes through here.
std::string tidy_system_words(std::string words);

void close_opened_file(OpenedFile& file);

// Fills `bytes` from the system's random source; where it has none, or the
// source fails, from the clock and the process number.
void random_bytes(std::span<std::uint8_t> bytes);

}  // namespace platform
