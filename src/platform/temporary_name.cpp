// The temporary file's name, the same on every system.
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>

#include "platform/system.h"

namespace platform {

namespace {

// Six letters and digits, so that two runs in one directory are unlikely
// to pick the same temporary name; a name that is taken is simply tried
// again. The system's random source is asked once per run, for a seed
// (it was once per file: a getrandom call each); each name then takes the
// next value of a counter, mixed with the seed by SplitMix64's finaliser
// (a bijection: no two names of a run come from the same value), so that
// the names of a run do not run in an evident sequence. Names are no
// secret either way: O_EXCL (CREATE_NEW on Windows) and the retry are
// what keep a name that someone else took from doing harm.
std::string random_letters() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static const std::uint64_t seed = [] {
    std::uint8_t bytes[8] = {};
    random_bytes(bytes);
    std::uint64_t value = 0;
    for (std::uint8_t b : bytes) value = value << 8 | b;
    return value;
  }();
  static std::uint64_t counter = 0;
  std::uint64_t z = seed + ++counter * 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  std::string letters;
  for (int i = 0; i < 6; ++i, z /= sizeof kAlphabet - 1) letters += kAlphabet[z % (sizeof kAlphabet - 1)];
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
