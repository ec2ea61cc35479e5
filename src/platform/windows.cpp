// The platform interface on Windows, through the wide-character API.
//
// Names are UTF-8 inside the program and turned into UTF-16 for every call;
// the arguments come from the wide command line. A console shows the
// printed names as UTF-8: its output code page is set to UTF-8 for the run
// and put back when the program ends (by Ctrl-C too).
//
// The movie is opened shared for reading, in binary, and must be a file on
// a disk (not a directory, pipe or device); its volume serial number and
// file index identify it.
//
// Output files are written beside their final names, created with
// CREATE_NEW, and put in place with MoveFileExW(MOVEFILE_REPLACE_EXISTING),
// which replaces the final name in one step on the same volume. A
// read-only file under the final name is not replaced: MoveFileExW refuses
// it, and the save fails with the older file kept. The attribute is looked
// at first as well, since not every implementation of the call (Wine's)
// refuses it.
//
// Ctrl-C, Ctrl-Break and closing the console: the console control handler
// runs on a thread of its own, so it must never race the writer. Every
// change to whether a temporary file exists (its creation, the rename that
// makes it final, its removal) happens while the writer holds one lock, and
// the handler takes the same lock. Holding it, the handler sees either a
// temporary file that is not being renamed, which it deletes (the file was
// opened with FILE_SHARE_DELETE, so it goes when the writer's handle
// closes, that is when the process ends), or none; then it ends the
// process at once with the status of a program stopped by Ctrl-C, without
// running anything else of the program. Frames already saved are whole:
// they were renamed before the handler could take the lock. The handler
// does not flush standard output: the C runtime's lock on the stream may
// be held by the writer, blocked in a write to a full pipe, and every line
// the run printed was flushed when it was printed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define _CRT_RAND_S
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/wide_text.h"

namespace platform {

namespace {

constexpr std::size_t kLargeBlock = std::size_t{512} << 10;
// ReadFile and WriteFile take a 32-bit count: the bytes go in pieces.
constexpr std::size_t kLargestPiece = std::size_t{1} << 30;

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t from_handle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// ---- The writer's lock and the console handler --------------------------------

// The console's output code page before the program set UTF-8, put back
// when it ends: the console outlives the program. 0 when unchanged.
UINT saved_code_page = 0;

void restore_code_page() {
  if (saved_code_page != 0) SetConsoleOutputCP(saved_code_page);
}

SRWLOCK file_lock = SRWLOCK_INIT;
std::wstring pending_path;  // guarded by file_lock
bool pending = false;       // guarded by file_lock

// Holds the writer's lock for as long as it lives.
class FileLockHeld {
 public:
  FileLockHeld() { AcquireSRWLockExclusive(&file_lock); }
  ~FileLockHeld() { ReleaseSRWLockExclusive(&file_lock); }
  FileLockHeld(const FileLockHeld&) = delete;
  FileLockHeld& operator=(const FileLockHeld&) = delete;
};

BOOL WINAPI stop_on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  FileLockHeld held;  // never released: the process ends holding it
  if (pending) DeleteFileW(pending_path.c_str());
  restore_code_page();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

// "c:\frames\movie.0001.bmp" gives "c:\frames\" and "movie.0001.bmp";
// "c:movie.0001.bmp" gives "c:" and "movie.0001.bmp"; either separator
// counts, and a UNC prefix stays in the directory part.
std::pair<std::string, std::string> split_name(const std::string& name) {
  std::size_t start = name.find_last_of("\\/");
  start = start == std::string::npos ? 0 : start + 1;
  if (start == 0 && name.size() >= 2 && name[1] == ':') start = 2;
  return {name.substr(0, start), name.substr(start)};
}

// The new file being written: its handle, and the final and temporary
// names as whole paths.
struct NewFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring target;
  std::wstring temporary;
};
NewFile new_file;

bool file_identity(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  identity = {true, info.dwVolumeSerialNumber,
              std::uint64_t{info.nFileIndexHigh} << 32 | std::uint64_t{info.nFileIndexLow}};
  return true;
}

}  // namespace

void* allocate_large_block(std::size_t size) {
  if (size < kLargeBlock) return ::operator new(size);
  void* block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void free_large_block(void* block, std::size_t size) noexcept {
  if (size < kLargeBlock) {
    ::operator delete(block);
  } else if (block != nullptr) {
    VirtualFree(block, 0, MEM_RELEASE);
  }
}

bool open_regular_file(const std::string& path, OpenedFile& file, ReadFailure& failure) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all:
  // it is refused with ERROR_ACCESS_DENIED, and told apart by its
  // attributes.
  const std::wstring name = wide(path);
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      failure.reason = CantOpen::no_such_file;
    } else if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(name.c_str());
      failure.reason = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? CantOpen::directory
                           : CantOpen::permission_denied;
    } else {
      SetLastError(error);
      failure = {CantOpen::other, last_system_error(), 0};
    }
    return false;
  }
  LARGE_INTEGER size{};
  const bool on_disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (!on_disk || !file_identity(handle, file.identity) || !GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
    if (!on_disk) {
      failure.reason = CantOpen::not_regular;
    } else {
      failure = {CantOpen::other, size.QuadPart < 0 ? "the system gives the file a negative size" : last_system_error(),
                 0};
    }
    CloseHandle(handle);
    return false;
  }
  file.descriptor = from_handle(handle);
  file.size = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

std::int64_t read_file_piece(const OpenedFile& file, std::uint8_t* into, std::size_t most) {
  DWORD n = 0;
  const auto piece = static_cast<DWORD>(std::min(most, kLargestPiece));
  if (!ReadFile(as_handle(file.descriptor), into, piece, &n, nullptr)) return -1;
  return n;
}

void close_opened_file(OpenedFile& file) {
  CloseHandle(as_handle(file.descriptor));
  file.descriptor = -1;
}

std::string system_reason(DWORD error) {
  // One line (no breaks inside the text), in the system's language.
  constexpr DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  if (error == 0) return system_reason(0);
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(kFlags, nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = n > 0 && text != nullptr ? narrow(std::wstring(text, n)) : "system error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  return tidy_system_words(std::move(words));
}

std::string last_system_error() { return system_reason(GetLastError()); }

namespace {

// True when `path` leads, through any link or junction, to the file `keep`.
bool names_file(const std::wstring& path, const FileIdentity& keep) {
  if (!keep.known) return false;
  // Through links and junctions to the file itself; no access is asked, so
  // a file open elsewhere is looked at all the same.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FileIdentity found;
  const bool same = file_identity(file, found) && found.device == keep.device && found.inode == keep.inode;
  CloseHandle(file);
  return same;
}

// A failed step of the write path leaves in errno the C library's number
// nearest the system's error, as the POSIX calls do, so that a face tells
// the reason in the same words on every system (platform::system_reason).
int failed_step() {
  switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: errno = ENOENT; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_WRITE_PROTECT: errno = EROFS; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: errno = EINVAL; break;
    default: errno = EIO; break;
  }
  return 0;
}

}  // namespace

int create_new_file(const std::string& name) {
  const auto [directory, leaf] = split_name(name);
  new_file = NewFile{};
  new_file.target = wide(name);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring path = wide(directory + temporary_leaf(leaf));
    FileLockHeld held;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      pending_path = path;
      pending = true;
      new_file.handle = handle;
      new_file.temporary = path;
      return 1;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return failed_step();
  }
  return failed_step();
}

void reserve_new_file(std::uint64_t) {}

int write_new_file(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const auto piece = static_cast<DWORD>(std::min(bytes.size() - done, kLargestPiece));
    if (!WriteFile(new_file.handle, bytes.data() + done, piece, &n, nullptr)) return failed_step();
    if (n == 0) {
      errno = EIO;
      return 0;
    }
    done += n;
  }
  return 1;
}

int seek_new_file(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return 0;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(new_file.handle, to, nullptr, FILE_BEGIN) ? 1 : 0;
}

std::int64_t read_new_file_at(std::uint64_t offset, std::uint8_t* into, std::size_t most) {
  // A positioned read moves the file pointer: it is put back after.
  LARGE_INTEGER here{};
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(new_file.handle, zero, &here, FILE_CURRENT)) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const auto piece = static_cast<DWORD>(std::min(most, kLargestPiece));
  const BOOL read = ReadFile(new_file.handle, into, piece, &n, &at);
  const bool at_end = !read && GetLastError() == ERROR_HANDLE_EOF;
  if (!SetFilePointerEx(new_file.handle, here, nullptr, FILE_BEGIN)) return -1;
  if (!read && !at_end) return -1;
  return read ? static_cast<std::int64_t>(n) : 0;
}

int close_new_file() {
  if (new_file.handle == INVALID_HANDLE_VALUE) return 0;
  const BOOL closed = CloseHandle(new_file.handle);
  new_file.handle = INVALID_HANDLE_VALUE;
  return closed ? 1 : failed_step();
}

int replace_with_new_file(const FileIdentity& keep) {
  if (names_file(new_file.target, keep)) return 0;
  const DWORD attributes = GetFileAttributesW(new_file.target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    errno = EACCES;
    return 0;
  }
  FileLockHeld held;
  if (!MoveFileExW(new_file.temporary.c_str(), new_file.target.c_str(), MOVEFILE_REPLACE_EXISTING)) return failed_step();
  pending = false;
  return 1;
}

void remove_new_file() {
  if (new_file.handle != INVALID_HANDLE_VALUE) close_new_file();
  FileLockHeld held;
  DeleteFileW(new_file.temporary.c_str());
  pending = false;
}

void install_interrupt_cleanup() { SetConsoleCtrlHandler(stop_on_console_event, TRUE); }

void random_bytes(std::span<std::uint8_t> bytes) {
  auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (std::uint64_t{GetCurrentProcessId()} << 40);
  for (std::uint8_t& b : bytes) {
    unsigned int r = 0;
    if (rand_s(&r) != 0) r = static_cast<unsigned int>(t >>= 7);
    b = static_cast<std::uint8_t>(r);
  }
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(std::wstring(words[i])));
  LocalFree(words);
  return arguments;
}

int read_answer_line() {
  // The handle itself, not the C runtime's descriptor: in text mode the
  // runtime looks one byte past a CR, and from a pipe that byte is lost.
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
  int first = -1;
  for (;;) {
    unsigned char byte = 0;
    DWORD got = 0;
    if (!ReadFile(input, &byte, 1, &got, nullptr) || got != 1) return first;
    if (first < 0) first = byte;
    if (byte == '\n') return first;
  }
}

const char* text_line_end() { return "\r\n"; }

bool error_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

bool open_standard_descriptors() {
  bool output_closed = false;
  const DWORD handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::FILE* streams[] = {stdin, stdout, stderr};
  for (int i = 0; i < 3; ++i) {
    const HANDLE handle = GetStdHandle(handles[i]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && _fileno(streams[i]) >= 0) continue;
    // The run's files are handles, never C runtime descriptors, so none
    // can take the stream's place; the null device is only for tidiness.
    // A C runtime that will not reopen a stream it started without (as
    // msvcrt under Wine does) leaves it failing every call: reads see the
    // end of the input, writes fail, as a closed stream does.
    std::freopen("NUL", i == 0 ? "r" : "w", streams[i]);
    if (i == 1) output_closed = true;
  }
  // Names are UTF-8 inside; a console shows them as given, and gets its
  // own code page back when the program ends.
  const UINT code_page = GetConsoleOutputCP();
  if (code_page != 0 && code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    saved_code_page = code_page;
    std::atexit(restore_code_page);
  }
  return output_closed;
}

void fail_writes_to_closed_pipes() {}

}  // namespace platform
