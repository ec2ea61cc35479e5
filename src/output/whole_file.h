// Saving an output file whole or not at all.
//
// The bytes go to a new temporary file beside the final name, created
// exclusively (".<final name>.<random>.tmp", permissions 0666 less the
// umask), every write and the close checked, and the file is then renamed
// over the final name. Whatever fails, the temporary file is removed and
// the final name is left exactly as it was. A final name that is a
// symbolic link is replaced by the new file; the link's target is never
// opened. If a signal ends the process while a file is being written, the
// temporary file is removed first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

// A file being saved. One exists at a time (the signal clean-up knows its
// temporary file).
struct WholeFile {
  platform::NewFile file;
  bool open = false;
  bool failed = false;
};

// Starts saving `name`: creates the temporary file. A name that leads to
// the file `keep` (the movie being converted) is refused. Returns 1, or 0
// with nothing created.
int begin_whole_file(WholeFile& file, const std::string& name, const platform::FileIdentity& keep);

// Appends the concatenation of `parts`. A failure is remembered and makes
// finish_whole_file fail.
void write_whole_file(WholeFile& file, std::span<const std::span<const std::uint8_t>> parts);

// Closes the temporary file and renames it over the final name; on any
// failure (a write, the close, the rename) removes it instead. Returns 1
// once the file is in place under its name.
int finish_whole_file(WholeFile& file);

// All three steps for bytes that are all at hand, with the file's space
// reserved before the bytes are written.
int save_whole_file(const std::string& name, std::span<const std::span<const std::uint8_t>> parts,
                    const platform::FileIdentity& keep);
