// The process helpers on Windows: the child is started with CreateProcessW,
// its standard input, output and error redirected to files in a scratch
// directory (standard output to a pipe while the test waits for a line).
#include "support/process.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace fixture {

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// One word of a command line, quoted so that CommandLineToArgvW and the C
// runtime give it back unchanged: inside quotes, backslashes count only
// before a quote (doubled there), and a quote is escaped.
void append_word(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// A handle the child inherits: a file for reading (standard input) or a
// new one for writing.
HANDLE inheritable_file(const std::filesystem::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE h = CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  return h;
}

// Standard output and error are in text mode: every line ends in CR LF.
// When every LF has its CR, the text is given back with LF alone, as the
// transcripts are written; otherwise unchanged, so that the comparison
// fails and shows it.
std::string text_mode_lines(const std::string& raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n') {
      if (i == 0 || raw[i - 1] != '\r') return raw;
      text.back() = '\n';
    } else {
      text += raw[i];
    }
  }
  return text;
}

// What to do once `trigger` has appeared on the child's output: send
// `event` to the console, and record whether it went.
struct Interrupt {
  std::string trigger;
  DWORD event;
  std::function<void()> before_event;
  mutable bool sent = false;
};

BOOL WINAPI ignore_console_event(DWORD) { return TRUE; }

// Gives this process a console of its own, which its children share, so
// that a control event reaches only them (and this process, which ignores
// it). The C runtime keeps writing the test's own output where it went
// before, which must therefore not be a console. False when there is none.
bool own_console() {
  static const bool made = [] {
    const DWORD type = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE));
    if (type == FILE_TYPE_CHAR) return false;
    SetConsoleCtrlHandler(ignore_console_event, TRUE);
    FreeConsole();
    return AllocConsole() != 0;
  }();
  // Ctrl-C handled as usual in the children, whatever this process inherited.
  if (made) SetConsoleCtrlHandler(nullptr, FALSE);
  return made;
}

RunResult run_child(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    const Limits& limits, const Interrupt* interrupt) {
  if (limits.address_space || limits.file_size || limits.console == Console::full ||
      limits.console == Console::no_reader) {
    throw std::logic_error("resource limits, a full console and a pipe without a reader exist only on POSIX systems");
  }
  TempDir io;
  const std::filesystem::path in_path = io.path() / "stdin", out_path = io.path() / "stdout",
                              err_path = io.path() / "stderr";
  {
    std::ofstream(in_path, std::ios::binary) << input;
  }
  std::wstring line;
  append_word(line, wide(program));
  for (const std::string& a : args) append_word(line, wide(a));

  HANDLE in = inheritable_file(in_path, false), err = inheritable_file(err_path, true);
  HANDLE out = nullptr, reader = nullptr;
  if (interrupt != nullptr) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&reader, &out, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
  } else if (limits.console == Console::captured) {
    out = inheritable_file(out_path, true);
  }  // Console::closed: the child has no standard output at all

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child{};
  // Wine now and then refuses a start under load with an internal error
  // (ERROR_INTERNAL_ERROR, 1359) that a second try does not meet; the
  // child is not what such a test is about, so that error alone is tried
  // again.
  BOOL started = FALSE;
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    started = CreateProcessW(std::filesystem::absolute(wide(program)).c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &startup, &child);
    start_error = GetLastError();
    if (started || start_error != ERROR_INTERNAL_ERROR) break;
  }
  for (HANDLE h : {in, out, err}) {
    if (h != nullptr) CloseHandle(h);
  }
  if (!started) {
    if (reader != nullptr) CloseHandle(reader);
    throw std::runtime_error("CreateProcessW failed for " + program + ": " + std::to_string(start_error));
  }
  CloseHandle(child.hThread);

  RunResult result;
  std::string raw_output;
  if (interrupt != nullptr) {
    bool sent = false;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(reader, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      raw_output.append(buffer, n);
      if (!sent && text_mode_lines(raw_output).find(interrupt->trigger) != std::string::npos) {
        if (interrupt->before_event) interrupt->before_event();
        interrupt->sent = GenerateConsoleCtrlEvent(interrupt->event, 0) != 0;
        sent = true;
      }
    }
    CloseHandle(reader);
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  result.exit_status = static_cast<int>(code);
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(child.hProcess, &memory, sizeof memory)) {
    result.peak_memory_kb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  CloseHandle(child.hProcess);
  if (interrupt == nullptr) raw_output = read_text_file(utf8_name(out_path));
  result.output = text_mode_lines(raw_output);
  result.errors = text_mode_lines(read_text_file(utf8_name(err_path)));
  return result;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const Limits& limits) {
  return run_child(program, args, input, limits, nullptr);
}

std::optional<RunResult> run_and_interrupt(const std::string& program, const std::vector<std::string>& args,
                                           const std::string& input, const std::string& trigger,
                                           unsigned long event, const std::function<void()>& before_event) {
  if (!own_console()) return std::nullopt;
  const Interrupt interrupt{trigger, static_cast<DWORD>(event), before_event};
  RunResult result = run_child(program, args, input, {}, &interrupt);
  if (!interrupt.sent) return std::nullopt;
  return result;
}

bool address_space_limit_holds(unsigned long long) { return false; }

}  // namespace fixture
