// Saving an output file whole or not at all.
//
// The bytes go to a new temporary file beside the final name, created
// exclusively (".<final name>.<random>.tmp", permissions 0666 less the
// umask), every write and the close checked, and the file is then renamed
// over the final name. Whatever fails, the temporary file is removed and
// the final name is left exactly as it was. A final name that is a
// symbolic link is replaced by the new file; the link's target is never
// opened. If SIGINT, SIGTERM or SIGHUP arrives while a file is being
// written, the temporary file is removed before the process ends by that
// signal.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "movie/movie.h"

// A file being saved: its final name and the temporary file's descriptor.
// One exists at a time (the signal handler knows its temporary name).
struct WholeFile {
  std::string name;
  int fd = -1;
  bool failed = false;
};

// Starts saving `name`: creates the temporary file. A name that leads to
// the file `keep` (the movie being converted) is refused. Returns 1, or 0
// with nothing created.
int begin_whole_file(WholeFile& file, const std::string& name, const FileIdentity& keep);

// Appends the concatenation of `parts`. A failure is remembered and makes
// finish_whole_file fail.
void write_whole_file(WholeFile& file, std::span<const std::span<const std::uint8_t>> parts);

// Closes the temporary file and renames it over the final name; on any
// failure (a write, the close, the rename) removes it instead. Returns 1
// once the file is in place under its name.
int finish_whole_file(WholeFile& file);

// All three steps for bytes that are all at hand.
int save_whole_file(const std::string& name, std::span<const std::span<const std::uint8_t>> parts,
                    const FileIdentity& keep);

// From here on SIGINT, SIGTERM and SIGHUP remove the temporary file being
// written, if any, and then end the process by the same signal. SIGPIPE is
// ignored, so that a console that went away does not stop the frames.
void install_interrupt_cleanup();
