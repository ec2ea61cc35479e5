// Saving an output file whole or not at all, over the platform's new file
// (platform.h): the bytes go to a temporary file beside the final name,
// every write and the close are checked, and the file then takes the final
// name in one step. Whatever fails, the temporary file is removed and the
// final name is left as it was. If the run is stopped while a file is
// being written, the temporary file does not outlive the process (but for
// a kill that cannot be caught, SIGKILL, which may leave it).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

// A file being saved. One exists at a time: the platform keeps the one new
// file, for the clean-up of a stopped run.
struct WholeFile {
  bool open = false;
  bool failed = false;
  platform::FileIdentity keep;  // the file the save must not replace
};

// Starts saving `name`: creates the temporary file. Returns 1, or 0 with
// nothing created. A name that leads to the file `keep` (the movie being
// converted) is refused all the same, but by finish_whole_file, just
// before the rename, which then removes the temporary file: where the
// system can rename without replacing, a name not yet there so costs no
// look-up.
int begin_whole_file(WholeFile& file, const std::string& name, const platform::FileIdentity& keep);

// Appends `bytes`. A failure is remembered and makes finish_whole_file
// fail.
void write_whole_file(WholeFile& file, std::span<const std::uint8_t> bytes);

// Closes the temporary file and renames it over the final name; on any
// failure (a write, the close, a final name that leads to `keep`, the
// rename) removes it instead. Returns 1 once the file is in place under
// its name.
int finish_whole_file(WholeFile& file);

// All three steps for bytes that are all at hand, with the file's space
// reserved before they are written.
int save_whole_file(const std::string& name, std::span<const std::uint8_t> bytes, const platform::FileIdentity& keep);
