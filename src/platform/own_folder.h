// The folder converter's own places in OUTPUT: its scratch folders and
// the lock that keeps runs into one OUTPUT apart, each opened from
// OUTPUT's own descriptor and never through a link, so that a link left at
// one of their names (on a shared volume, say) is refused and its target
// left as it is. One implementation per family of systems
// (own_folder_posix.cpp, own_folder_windows.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "platform/process.h"

namespace platform {

// A folder held open: the system's descriptor (on Windows, a handle) and
// the path it was opened by, for messages and for the workers.
struct HeldFolder {
  std::intptr_t handle = -1;
  std::string path;
};

// Opens the folder `path`, following links: the user named it. Returns 1,
// or 0 with the system's reason.
int hold_folder(const std::string& path, HeldFolder& folder, std::string* reason);

// What stands at a name right inside a held folder, the entry itself.
enum class InnerKind { none, folder, link, other };
InnerKind inner_kind(const HeldFolder& parent, const std::string& name);

// Makes the folder `name` right inside `parent` when it is missing, and
// opens it without following a link. Returns 1; 0 when something else
// stands at the name (`found` says what, and it is left as it is) or with
// the system's reason.
int hold_inner_folder(const HeldFolder& parent, const std::string& name, HeldFolder& folder, InnerKind& found,
                      std::string* reason);

void let_go_folder(HeldFolder& folder);

// Removes every entry of the folder but the one named `keep`: a link as
// a link, a folder with all that is in it, never following a link.
// Returns 1 when all are gone.
int clear_held_folder(const HeldFolder& folder, const std::string& keep);

// Removes the file, link or empty folder `name` right inside `parent`.
// Returns 1 when it is gone (or was never there).
int remove_inner(const HeldFolder& parent, const std::string& name);

// A lock on the file `name` right inside `folder` (created when missing,
// never through a link) that one process holds at a time and that the
// system releases when its holder ends, however it ends. Returns 1 when
// taken; 0 when another process holds it (`busy`) or the file cannot be
// opened (`reason`).
int take_inner_lock(const HeldFolder& folder, const std::string& name, FileLock& lock, bool& busy,
                    std::string* reason);

// The lock of a whole OUTPUT, in the file `name` right inside it: a run
// of every movie (`shards` 0) holds it alone; the shares of one split
// (`shards` n) hold it together, and keep out a run of every movie and the
// shares of any other split, whose movies would meet theirs. Returns 1
// when taken; 0 when a run that cannot go beside this one holds it
// (`busy`) or the file cannot be opened (`reason`).
int take_output_lock(const HeldFolder& output, const std::string& name, unsigned shards, FileLock& lock, bool& busy,
                     std::string* reason);

// Releases the lock, and removes its file when no other run holds it.
void release_output_lock(const HeldFolder& output, const std::string& name, FileLock& lock);

}  // namespace platform
