// The temporary file's name, the same on every system.
#include "platform/platform.h"

#include <algorithm>

namespace platform {

std::string temporary_leaf(const std::string& leaf) {
  constexpr std::size_t kLongestKept = 200;  // + 12 bytes of points, letters and "tmp"
  std::size_t keep = std::min(leaf.size(), kLongestKept);
  // Not inside a UTF-8 sequence: systems that want valid UTF-8 names refuse
  // half a character.
  while (keep > 0 && keep < leaf.size() && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;
  return "." + leaf.substr(0, keep) + "." + random_letters() + ".tmp";
}

}  // namespace platform
