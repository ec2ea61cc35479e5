// The system's reason for a failed call, in the one form every message
// gives it (platform.h).
#include <cstring>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform {

namespace {

constexpr const char* kNoReason = "the system gave no reason";

// False past the end, so an empty text is left alone and a lone capital counts as having none
// after it.
bool capital(const std::string& words, std::size_t i) {
  return i < words.size() && words[i] >= 'A' && words[i] <= 'Z';
}

}  // namespace

std::string tidy_system_words(std::string words) {
  // Drops a mixed tail in whatever order it comes: "Access is denied. \r\n" loses four characters.
  while (!words.empty() &&
         (words.back() == '.' || words.back() == ' ' || words.back() == '\n' || words.back() == '\r')) {
    words.pop_back();
  }
  // The second letter decides: "No such file" becomes "no such file", while "RPC" stays as it is.
  if (capital(words, 0) && !capital(words, 1)) words[0] = static_cast<char>(words[0] - 'A' + 'a');
  // Words made only of points, spaces and line ends are empty by now.
  return words.empty() ? kNoReason : words;
}

std::string system_reason(int error) {
  // strerror(0) would give words for success, misleading as the reason for a failure.
  if (error == 0) return kNoReason;
  return tidy_system_words(std::strerror(error));
}

std::string system_reason(const std::error_code& error) {
  if (!error) return kNoReason;
  return tidy_system_words(error.message());
}

}  // namespace platform
