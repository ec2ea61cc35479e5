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

// Saves the concatenation of `parts` under `name`. A name that leads to the
// file `keep` (the movie being converted) is refused. Returns 1 once the
// file is in place under its name, 0 otherwise.
int save_whole_file(const std::string& name, std::span<const std::span<const std::uint8_t>> parts,
                    const FileIdentity& keep);

// From here on SIGINT, SIGTERM and SIGHUP remove the temporary file being
// written, if any, and then end the process by the same signal. SIGPIPE is
// ignored, so that a console that went away does not stop the frames.
void install_interrupt_cleanup();
