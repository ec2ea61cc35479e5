// The temporary file's name, the same on every system.
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>

#include "platform/system.h"

namespace platform {

namespace {

// Six letters and digits from the system's random bytes, so that two runs
// in one directory are unlikely to pick the same temporary name; a name
// that is taken is simply tried again.
std::string random_letters() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint8_t bytes[6] = {};
  random_bytes(bytes);
  std::string letters;
  for (std::uint8_t b : bytes) letters += kAlphabet[b % (sizeof kAlphabet - 1)];
  return letters;
}

}  // namespace

std::string temporary_leaf(const std::string& leaf) {
  constexpr std::size_t kLongestKept = 200;  // + 12 bytes of points, letters and "tmp"
  std::size_t keep = std::min(leaf.size(), kLongestKept);
  // Not inside a UTF-8 sequence: systems that want valid UTF-8 names refuse
  // half a character.
  while (keep > 0 && keep < leaf.size() && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;
  // Built by appending in place: the chain of string sums gives GCC's
  // -Wrestrict a false hit at -O3.
  std::string name;
  name.reserve(keep + 12);
  name += '.';
  name.append(leaf, 0, keep);
  name += '.';
  name += random_letters();
  name += ".tmp";
  return name;
}

}  // namespace platform
