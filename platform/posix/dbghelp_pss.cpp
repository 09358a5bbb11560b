// PssCaptureSnapshot, PssQuerySnapshot and PssFreeSnapshot, as GetProcAddress finds them in
// "kernel32.dll" (pss_snapshot.cpp does the work). The test seam can hide the three functions or
// make the capture fail with a chosen code.
#include "dbghelp_pss.h"

#include "dbghelp_state.h"
#include "pss_snapshot.h"

#include <processsnapshot.h>

#include <cstring>

namespace ozm::platform {

namespace {
// Through the generic function type, which any function pointer may be cast to and from.
template <class F>
FARPROC as_farproc(F f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}
}  // namespace

FARPROC pss_function(const char* name) {
    if (name == nullptr || dbghelp_state::pss() == dbghelp_state::pss_hidden) {
        return nullptr;
    }
    if (std::strcmp(name, "PssCaptureSnapshot") == 0) {
        return as_farproc(&PssCaptureSnapshot);
    }
    if (std::strcmp(name, "PssQuerySnapshot") == 0) {
        return as_farproc(&PssQuerySnapshot);
    }
    if (std::strcmp(name, "PssFreeSnapshot") == 0) {
        return as_farproc(&PssFreeSnapshot);
    }
    return nullptr;
}

}  // namespace ozm::platform

extern "C" {

DWORD WINAPI PssCaptureSnapshot(HANDLE ProcessHandle, PSS_CAPTURE_FLAGS CaptureFlags,
                                DWORD ThreadContextFlags, HPSS* SnapshotHandle) {
    namespace state = ozm::platform::dbghelp_state;
    if (state::pss() != state::pss_normal) {
        // Hidden functions that are called anyway capture nothing, as if snapshots were absent.
        if (SnapshotHandle != nullptr) {
            *SnapshotHandle = nullptr;
        }
        return state::pss() == state::pss_failing ? state::pss_error() : ERROR_NOT_SUPPORTED;
    }
    return ozm::platform::pss_capture(ProcessHandle, CaptureFlags, ThreadContextFlags,
                                      SnapshotHandle);
}

DWORD WINAPI PssQuerySnapshot(HPSS SnapshotHandle, PSS_QUERY_INFORMATION_CLASS InformationClass,
                              void* Buffer, DWORD BufferLength) {
    return ozm::platform::pss_query(SnapshotHandle, InformationClass, Buffer, BufferLength);
}

DWORD WINAPI PssFreeSnapshot(HANDLE ProcessHandle, HPSS SnapshotHandle) {
    return ozm::platform::pss_free(ProcessHandle, SnapshotHandle);
}
}
