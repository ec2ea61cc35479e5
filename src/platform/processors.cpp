// The processors a Linux cgroup allows (process.h): the readings of the
// cgroup v2 files' text, and the walk from a process's cgroup up to the
// root of the tree, each file read through read_first_bytes. The same on
// every system, so that its tests run everywhere; only the Linux build
// calls it on the system's own files (process_posix.cpp).
//
// A cgroup's cpu.max holds one line, "QUOTA PERIOD\n": the microseconds
// of processor time its processes may use together in each PERIOD
// microseconds, or "max" for no limit. A quota of 150000 in 100000 is a
// processor and a half, taken as 2: a part of a processor is still worth
// a conversion of its own. A cgroup is held to the limits of those above
// it too, so the least of them is the one that counts.
//
// /proc/self/cgroup holds a line for each hierarchy, "ID:CONTROLLERS:PATH";
// the cgroup v2 one has the ID 0 and no controllers ("0::/user.slice/a"),
// its PATH under the tree's mount (/sys/fs/cgroup).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"

namespace platform {

namespace {

// The longest cpu.max read: two counts (read_count's), a space and a line
// feed. A file longer than that is not one.
constexpr std::size_t kLongestCpuMax = 18 + 1 + 18 + 1;

// A count in decimal digits alone, no sign, no spaces, of at most 18
// digits, so that it cannot overflow (the kernel's quotas and periods
// are far below 10^18 microseconds).
bool read_count(std::string_view word, std::uint64_t& value) {
  if (word.empty() || word.size() > 18) return false;
  value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

unsigned processors_of_cpu_max(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return 0;
  std::uint64_t period = 0;
  if (!read_count(text.substr(space + 1), period) || period == 0) return 0;
  std::uint64_t quota = 0;
  if (!read_count(text.substr(0, space), quota) || quota == 0) return 0;  // "max" among them
  const std::uint64_t whole = quota / period + (quota % period != 0 ? 1 : 0);
  return whole > UINT_MAX ? UINT_MAX : static_cast<unsigned>(whole);
}

std::string cgroup_of(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.substr(0, 3) != "0::") continue;
    const std::string_view path = line.substr(3);
    if (path.empty() || path[0] != '/') return {};
    // A cgroup outside this process's cgroup namespace is shown with ".."
    // in its path: it is not under the tree that is mounted here.
    for (std::size_t start = 1; start <= path.size();) {
      const std::size_t slash = std::min(path.find('/', start), path.size());
      if (path.substr(start, slash - start) == "..") return {};
      start = slash + 1;
    }
    return std::string(path);
  }
  return {};
}

unsigned cgroup_processor_limit(const std::string& root, const std::string& path) {
  std::string at = path;
  while (at.size() > 1 && at.back() == '/') at.pop_back();
  unsigned least = 0;
  std::vector<std::uint8_t> bytes;
  for (;;) {
    const std::string file = root + (at == "/" ? at : at + "/") + "cpu.max";
    if (read_first_bytes(file, kLongestCpuMax + 1, bytes, nullptr) && bytes.size() <= kLongestCpuMax) {
      const unsigned allowed =
          processors_of_cpu_max(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (allowed != 0 && (least == 0 || allowed < least)) least = allowed;
    }
    const std::size_t slash = at.rfind('/');
    if (at == "/" || slash == std::string::npos) break;
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  return least;
}

}  // namespace platform
