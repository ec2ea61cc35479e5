// What the converter asks of the operating system, behind one narrow
// interface: the movie file read whole, new output files created beside
// their final names and put in place in one step, the clean-up when the
// run is stopped, the standard descriptors, and large memory blocks. One
// implementation per family of systems (posix.cpp, windows.cpp) is chosen
// by the build, over which a few files are the same everywhere
// (read_regular_file.cpp, temporary_name.cpp, system_reason.cpp); nothing
// else in the tree calls the system for these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// A file by its identity on its device, so that no output is ever written
// over the movie through any path or link.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// ---- The system's reason ---------------------------------------------------

// Why a call of the system failed, as every message of the project tells
// it after its own words: the system's text for the error, its first letter
// lower-case (unless it begins a word in capitals, such as "NTFS"), without
// a closing point, space or line end; "the system gave no reason" for 0.
// The error is errno's value, or the std::error_code a library call gave.
// (The Windows files of this room also take a DWORD from GetLastError:
// wide_text.h.)
std::string system_reason(int error);
std::string system_reason(const std::error_code& error);

// ---- Memory ---------------------------------------------------------------

// Blocks for a whole movie file and for the output images. A large block
// (512 KiB or more) is aligned to 2 MiB and, where the system offers it,
// advised for huge pages, so that reading a file of many megabytes costs a
// few page faults instead of thousands and the scattered rows of an image
// miss the TLB less. Throws std::bad_alloc when memory is short.
void* allocate_large_block(std::size_t size);
void free_large_block(void* block, std::size_t size) noexcept;

// An allocator over those blocks; a resize leaves the new bytes unset,
// since the read or the renderer fills them.
template <typename T>
struct LargeBlockAllocator {
  using value_type = T;
  LargeBlockAllocator() = default;
  template <typename U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_large_block(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_large_block(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;  // left unset
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept { return true; }
};
using LargeBytes = std::vector<std::uint8_t, LargeBlockAllocator<std::uint8_t>>;

// ---- The movie --------------------------------------------------------------

enum class ReadResult { ok, cant_open, no_memory };

// Why a read gave cant_open, in kinds every system has; the rest (other,
// read_error) carry the system's own reason, lower-case and without a
// closing point or line end: strerror's words, or FormatMessage's.
enum class CantOpen { no_such_file, directory, not_regular, permission_denied, other, read_error };

// What a failed read_regular_file found: for cant_open the kind and, for
// other and read_error, the system's reason; for no_memory the file's size.
struct ReadFailure {
  CantOpen reason = CantOpen::other;
  std::string system_reason;
  std::uint64_t size = 0;
};

// The whole of a regular file, read (never mapped: a mapped file that
// shrinks under the reader ends the process). A directory, pipe or device
// is refused before anything is read and without waiting for a writer.
// A file that shrinks meanwhile is read as far as it goes; one larger than
// this process can hold is no_memory. On failure `failure`, when given,
// says what was found; it is left alone on success.
ReadResult read_regular_file(const std::string& path, LargeBytes& bytes, FileIdentity& identity,
                             ReadFailure* failure = nullptr);

// ---- Output files -----------------------------------------------------------

// A new file is written under a temporary name in the directory of its
// final name, created exclusively, and once written and closed it takes
// the final name in one step, replacing any file there; whatever fails
// before that, the temporary file is removed and the final name keeps
// what it had. One new file exists at a time, and the platform keeps its
// record (each system its own, private to its file), so that the clean-up
// of a stopped run finds it. How each system names the directory is said
// in its file: POSIX systems work through a descriptor of the directory,
// kept for the run; Windows names the whole path in each call.

// Creates the temporary file for the final name `name` and records it for
// the clean-up. Returns 1, or 0 with nothing created.
int create_new_file(const std::string& name);

// Reserves `size` bytes for the file at once where the system can; only
// advice, since the writes report any real trouble.
void reserve_new_file(std::uint64_t size);

// Appends every byte of `bytes`, going on after short writes. Returns 1,
// or 0 at the first failure.
int write_new_file(std::span<const std::uint8_t> bytes);

// Moves the write position of the open file to `offset` from its start,
// for a writer that goes back to fill in a header (a film's index). Returns
// 1, or 0 when the system refuses.
int seek_new_file(std::uint64_t offset);

// Reads up to `most` bytes of what has been written, from `offset`, without
// moving the write position: the count read, 0 past the end, -1 on an
// error. For a writer that moves what it wrote (a film's index put first).
std::int64_t read_new_file_at(std::uint64_t offset, std::uint8_t* into, std::size_t most);

// Closes the file; returns 1 when the close reported no error.
int close_new_file();

// Puts the closed temporary file in place of the final name in one step,
// unless the final name leads, through any path or link, to the file
// `keep` (the movie): that is refused. Returns 1, or 0 with the temporary
// file still there. The check is made here, just before the rename, rather
// than before the file is created: where the system can rename without
// replacing (Linux's RENAME_NOREPLACE), a final name that is not there yet
// costs no look-up at all.
int replace_with_new_file(const FileIdentity& keep);

// Closes the file if still open and removes the temporary file.
void remove_new_file();

// From here on, whatever stops the run from outside first removes the
// temporary file being written, then ends the process as it would have
// ended: on POSIX systems every signal whose default ends the process,
// except one the program was started with ignored or that already has a
// handler (a sanitizer's), which keep theirs; on Windows Ctrl-C,
// Ctrl-Break and the console's closing, logoff or shutdown. A write past a
// file size limit fails like any other write instead of ending the
// process, and so does a write to a console that went away.
void install_interrupt_cleanup();

// The temporary file's name beside the final name `leaf` (its last
// component): ".<leaf>.<random>.tmp", the random letters drawn from one
// seed of the system's random source per run. It begins with a point and
// ends in ".tmp", so it is never a frame or listing name of any base; a
// long leaf is shortened in it (at a character boundary) to stay within
// the 255 bytes a name may have.
std::string temporary_leaf(const std::string& leaf);

// ---- The console ------------------------------------------------------------

// The program's arguments as UTF-8, its own name first: argv where the
// system passes bytes, the wide command line where it passes UTF-16.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The answer to a question, read from standard input: its first byte, or
// -1 when the input ends first. The bytes are read one at a time up to and
// including the line's end (or the end of the input), so that whatever
// follows the answer's line is left for the next reader of the input.
int read_answer_line();

// The line end of a text file on this system: "\n", or "\r\n" on Windows.
const char* text_line_end();

// Whether standard error is a terminal (a console on Windows): where a
// line of progress, rewritten in place, is for a person to read.
bool error_is_terminal();

// Gives each of standard input, output and error that is closed a null
// device, so that no file the run creates takes its place. Returns true
// when standard output was closed: its text is lost.
bool open_standard_descriptors();

// Closes standard output at the end of a run. True when every byte given
// to it reached it: it was open at the start (`was_closed` false, from
// open_standard_descriptors), no write failed, and the last of them went
// out as it closed.
bool close_standard_output(bool was_closed);

// From here on, a write to a pipe whose reading end is closed fails (with
// EPIPE) like any other failed write, rather than ending the process, so
// that the program reports it and ends with its own status. Windows has
// no such signal: there the write fails already.
void fail_writes_to_closed_pipes();

}  // namespace platform
