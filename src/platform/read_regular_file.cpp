// The movie file read whole, the same on every system, over the system's
// open and read (system.h).
#include <string>
#include <utility>

#include "platform/allocation.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace platform {

namespace {

// Reads up to bytes.size() bytes: the length the file had when it was
// opened. A file that shrinks meanwhile is read as far as it goes (and
// `bytes` cut to that), one that grows only that far. False on a read error,
// with its reason in `failure`.
bool read_all(const OpenedFile& file, LargeBytes& bytes, ReadFailure& failure) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::int64_t n = read_file_piece(file, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      failure = {CantOpen::read_error, last_system_error(), file.size};
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return true;
}

}  // namespace

ReadResult read_regular_file(const std::string& path, LargeBytes& bytes, FileIdentity& identity,
                             ReadFailure* failure) {
  // The reasons are put together only once something has failed.
  ReadFailure found;
  OpenedFile file;
  ReadResult result = ReadResult::no_memory;
  if (!open_regular_file(path, file, found)) {
    result = ReadResult::cant_open;
  } else {
    identity = file.identity;
    found.size = file.size;
    if (file.size <= bytes.max_size() &&
        try_allocating([&] { bytes.resize(static_cast<std::size_t>(file.size)); })) {
      result = read_all(file, bytes, found) ? ReadResult::ok : ReadResult::cant_open;
    }
    close_opened_file(file);
  }
  if (result != ReadResult::ok && failure != nullptr) {
    *failure = std::move(found);
  }
  return result;
}

}  // namespace platform
