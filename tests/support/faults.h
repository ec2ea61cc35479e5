// Injected failures of the file operations the frame run makes: the
// program's own code, linked into a test or fuzz executable with
// -Wl,--wrap for openat, writev, close, renameat and renameat2, calls these
// wrappers, which pass every call through to the system until a fault is
// armed.
// The release program is built without them and calls the system directly.
#pragma once

#include <cstddef>

namespace fixture {

enum class FileOp { any, open, write, close, rename };

struct Fault {
  FileOp op = FileOp::any;  // which operations are counted
  int nth = 1;              // the counted operation that fails, from 1
  int error = 5;            // errno it fails with (EIO)
  // For writes: the failing call first writes this many bytes and reports
  // them (a short write); only the next call fails.
  std::size_t short_by = 0;
  // Short writes only, no failure: every write reports at most this many
  // bytes written (0: no limit), as a slow device may.
  std::size_t trickle = 0;
};

void arm_fault(const Fault& fault);
void disarm_faults();
// True once the armed fault has made a call fail.
bool fault_fired();
// Operations of the counted kind seen since arming.
int operations_seen();

}  // namespace fixture
