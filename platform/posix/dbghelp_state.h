// The state behind the debug help test seams: failures to inject into MiniDumpWriteDump, the
// calls it received, and the snapshot functions' mode. Guarded by one mutex; production never
// changes it, so every call then sees "no failure, snapshots as built".
#pragma once

#include <windows.h>

#include <string>

namespace ozm::platform::dbghelp_state {

enum pss_mode { pss_normal = 0, pss_hidden = 1, pss_failing = 2 };

struct call {
    DWORD dump_type = 0;
    DWORD process_id = 0;
    bool exception = false;
    bool callback = false;
    bool snapshot = false;
    std::wstring comment;
};

// Records the call; true with `error` set when this call must fail.
bool record(const call& c, DWORD& error);
// Marks the last recorded call as made on a snapshot handle.
void mark_snapshot();
pss_mode pss();
DWORD pss_error();

}  // namespace ozm::platform::dbghelp_state
