// A seam for tests: a hook asked before every step of the file layer that changes a file, so a
// test can make any one step fail as a full disk would and check what is left behind.
#pragma once

#include <functional>

namespace snipwell {

enum class IoStep {
  Create, // a new file is created
  Write,  // bytes are written (also a file-to-file copy)
  Resize, // a file's length is set
  Sync,   // a file is flushed to the disk
  Close,  // a written file is closed
  Rename, // a name is moved (also a backup rename)
};

// The hook answers true to make the step fail (with ENOSPC). Empty: nothing fails.
void SetFaultHook(std::function<bool(IoStep)> hook);
// True when the hook wants this step to fail; the file layer then fails it.
bool InjectedFault(IoStep step);

} // namespace snipwell
