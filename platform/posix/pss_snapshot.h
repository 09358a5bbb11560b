// The snapshot behind an HPSS on Linux: a process frozen just long enough to read its threads'
// registers and fork a stopped clone of it inside it, which then holds the memory of that moment
// while the process runs on. MiniDumpWriteDump given the snapshot handle (and a callback that
// calls it a snapshot) writes the dump from it; PssQuerySnapshot answers the clone as a process
// handle; PssFreeSnapshot ends the clone and frees everything.
//
//   HPSS snapshot = nullptr;
//   DWORD e = ozm::platform::pss_capture(process, flags, CONTEXT_ALL, &snapshot);
//   if (auto* s = ozm::platform::snapshot_from(static_cast<HANDLE>(snapshot))) ...s->captured...
#pragma once

#include "handle.h"

#include <processsnapshot.h>

#include <minidump/capture/clone_capture.h>

namespace ozm::platform {

struct snapshot_object : handle_object {
    snapshot_object() : handle_object(handle_kind::snapshot) {}
    ~snapshot_object() override;
    // Ends and collects the clone and closes its handle.
    bool close() override;

    ozm::minidump::captured_process captured;
    HANDLE clone = nullptr;  // a process handle to the clone, owned by the snapshot
};

// The snapshot behind `h`, or nullptr when it is none of ours.
snapshot_object* snapshot_from(HANDLE h);

DWORD pss_capture(HANDLE process, PSS_CAPTURE_FLAGS flags, DWORD context_flags, HPSS* snapshot);
DWORD pss_query(HPSS snapshot, PSS_QUERY_INFORMATION_CLASS information, void* buffer, DWORD length);
DWORD pss_free(HANDLE process, HPSS snapshot);

}  // namespace ozm::platform
