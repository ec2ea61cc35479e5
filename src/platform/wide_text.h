// UTF-8 names and texts to and from the UTF-16 that the Windows calls
// take, for the Windows files of the platform (windows.cpp,
// process_windows.cpp, own_folder_windows.cpp), and the system's reason
// for an error of GetLastError.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace platform {

inline std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

inline std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

// The system's reason for GetLastError's `error` (FormatMessage's words),
// in the form system_reason of platform.h gives every reason; windows.cpp.
std::string system_reason(DWORD error);

}  // namespace platform
