// The libraries' own words for a failure.
#include "video/film_library.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

// The last error the libraries logged, kept rather than printed: a failed
// call's message carries it, in one line.
char last_library_error[512];
std::mutex library_error_lock;  // the encoders' threads log too

extern "C" void keep_library_error(void* context, int level, const char* format, va_list arguments) {
  // The library's levels grow as messages matter less, so this drops warnings and everything
  // milder.
  if (level > AV_LOG_ERROR) return;
  char line[512];
  // Set anew on each call, so every message is formatted as the start of a line, with its
  // context's name in front.
  int prefix = 1;
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
  std::size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '.')) {
    line[--n] = '\0';
  }
  // A message of nothing but line ends, spaces and full stops leaves the earlier error in place.
  if (n == 0) return;
  const std::lock_guard<std::mutex> held(library_error_lock);
  std::memcpy(last_library_error, line, n + 1);
}

}  // namespace

std::string library_words(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string words = text;
  // "Invalid argument" becomes "invalid argument" to follow the step's name and a colon; two
  // capitals at the start are left alone.
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' &&
      !(words.size() > 1 && words[1] >= 'A' && words[1] <= 'Z')) {
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  }
  // Reading and clearing under one lock keeps another thread's message from being lost between the
  // two.
  const std::lock_guard<std::mutex> held(library_error_lock);
  if (last_library_error[0] != '\0') {
    words += " (";
    words += last_library_error;
    words += ")";
    last_library_error[0] = '\0';
  }
  return words;
}

void keep_library_errors() {
  av_log_set_callback(keep_library_error);
  forget_library_error();
}

void forget_library_error() {
  const std::lock_guard<std::mutex> held(library_error_lock);
  // An empty first byte is what library_words takes as nothing logged.
  last_library_error[0] = '\0';
}
