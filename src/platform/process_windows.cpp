// Child processes, stop requests and the file lock on Windows (process.h).
//
// A child is started by CreateProcessW with a command line quoted as the
// C runtime's CommandLineToArgvW reads it back, its standard input and
// output on NUL and its standard error on the given file (or this
// process's). Every child goes into one job object that kills what it
// holds when its last handle closes: when this process ends, however it
// ends, so do its children and theirs. A child in a group of its own is
// started in a new console process group, which Ctrl-C does not reach; the
// batch ends it itself.
//
// The stop requests come from the console's control handler, which runs
// on a thread of its own: it notes the request and sets an event that
// wait_for_any waits on beside the children's handles
// (WaitForMultipleObjects), so that nothing polls. A child that is ended
// is terminated; the file it was writing under a temporary name stays, for
// the next conversion of its movie to remove.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>

#include "platform/process.h"
#include "platform/wide_text.h"

namespace platform {

const std::size_t kMostProcessesWaitedFor = MAXIMUM_WAIT_OBJECTS - 1;  // one is the stop event's
const char* const kProgramSuffix = ".exe";
const bool kFilmMakerBuilt = false;
const char* const kNullDevice = "NUL";

namespace {

// One argument as CommandLineToArgvW reads it: quoted when it holds a
// space, a tab or a quote, or is empty; backslashes doubled only before a
// quote, inner quotes escaped.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < word.size() && word[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == word.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (word[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(word[i]);
  }
  out.push_back(L'"');
  return out;
}

// The job every child is put in; made with the first child.
HANDLE children_job() {
  static const HANDLE job = [] {
    const HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return made;
  }();
  return job;
}

HANDLE inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

std::atomic<int> stop_value{0};
HANDLE stop_event = nullptr;

BOOL WINAPI note_stop(DWORD event) {
  int request = 0;
  switch (event) {
    case CTRL_C_EVENT: request = 2; break;
    case CTRL_BREAK_EVENT: request = 21; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: request = 1; break;
    default: return FALSE;
  }
  int none = 0;
  stop_value.compare_exchange_strong(none, request);
  if (stop_event != nullptr) SetEvent(stop_event);
  return TRUE;
}

ProcessEnd end_of(HANDLE handle) {
  DWORD code = 0;
  ProcessEnd end;
  if (GetExitCodeProcess(handle, &code)) end.status = static_cast<int>(code);
  return end;
}

}  // namespace

// Whether the system refused a start for a lack of what may be free again
// soon: memory, or the system's or the user's share of its resources.
bool passes(DWORD error) {
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES ||
         error == ERROR_COMMITMENT_LIMIT || error == ERROR_NOT_ENOUGH_QUOTA;
}

int start_process(const StartRequest& request, Process& process, std::string* reason, bool* passing) {
  if (passing != nullptr) *passing = false;
  std::wstring line = L"\"" + wide(request.program) + L"\"";
  for (const std::string& word : request.arguments) line += L" " + quoted(wide(word));

  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherited, OPEN_EXISTING, 0, nullptr);
  HANDLE error = nullptr;
  if (!request.error_file.empty()) {
    error = CreateFileW(wide(request.error_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (error == INVALID_HANDLE_VALUE) {
      if (reason != nullptr) *reason = request.error_file + ": " + system_reason(GetLastError());
      if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
      return 0;
    }
  } else {
    error = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device != INVALID_HANDLE_VALUE ? null_device : nullptr;
  startup.hStdOutput = startup.hStdInput;
  startup.hStdError = error != nullptr ? error : startup.hStdInput;
  PROCESS_INFORMATION started{};
  const DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | (request.own_group ? CREATE_NEW_PROCESS_GROUP : 0);
  const BOOL made = CreateProcessW(wide(request.program).c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                   nullptr, &startup, &started);
  const DWORD failure = GetLastError();
  if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
  if (error != nullptr) CloseHandle(error);
  if (!made) {
    if (reason != nullptr) *reason = system_reason(failure);
    if (passing != nullptr) *passing = passes(failure);
    return 0;
  }
  const HANDLE job = children_job();
  if (job != nullptr) AssignProcessToJobObject(job, started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  process.id = static_cast<std::intptr_t>(started.dwProcessId);
  process.handle = reinterpret_cast<std::intptr_t>(started.hProcess);
  return 1;
}

ProcessEnd wait_for_process(const Process& process) {
  const HANDLE handle = reinterpret_cast<HANDLE>(process.handle);
  WaitForSingleObject(handle, INFINITE);
  const ProcessEnd end = end_of(handle);
  CloseHandle(handle);
  return end;
}

void watch_stop_requests() {
  if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(note_stop, TRUE);
}

int stop_request() { return stop_value.load(); }

long wait_for_any(std::span<const Process> running, ProcessEnd& end) {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  if (stop_event != nullptr) handles[count++] = stop_event;
  for (const Process& process : running) {
    if (count == MAXIMUM_WAIT_OBJECTS) break;
    handles[count++] = reinterpret_cast<HANDLE>(process.handle);
  }
  const DWORD first_child = stop_event != nullptr ? 1 : 0;
  for (;;) {
    if (stop_value.load() != 0) return -1;
    if (count == first_child) return -1;
    const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (woken < WAIT_OBJECT_0 || woken >= WAIT_OBJECT_0 + count) return -1;
    const DWORD index = woken - WAIT_OBJECT_0;
    if (index < first_child) continue;  // the stop event: looked at above
    end = end_of(handles[index]);
    CloseHandle(handles[index]);
    return static_cast<long>(index - first_child);
  }
}

void end_process(const Process& process) {
  TerminateProcess(reinterpret_cast<HANDLE>(process.handle), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

int stopped_status(int) { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

std::intptr_t own_process_id() { return static_cast<std::intptr_t>(GetCurrentProcessId()); }

// The job that holds every child ends it with its starter.
bool end_with_starter(std::intptr_t) { return true; }

std::string own_program(const std::string& argv0) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return argv0;
    if (n < path.size()) {
      path.resize(n);
      return narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

bool is_program(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Those of the process's affinity mask while it is held to one group of
// processors (as up to Windows 10 every process is, and `start /affinity`
// sets); a process on more than one group (a system of more than 64, from
// Windows 11 on) may run on every active one.
unsigned processor_count() {
  const HANDLE self = GetCurrentProcess();
  USHORT groups[2] = {};
  USHORT group_count = 2;
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessGroupAffinity(self, &group_count, groups) && group_count == 1 &&
      GetProcessAffinityMask(self, &process_mask, &system_mask) && process_mask != 0) {
    return static_cast<unsigned>(std::popcount(process_mask));
  }
  return std::max<unsigned>(1, GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

void release_file_lock(FileLock& lock) {
  if (lock.handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
  lock.handle = -1;
}

}  // namespace platform
