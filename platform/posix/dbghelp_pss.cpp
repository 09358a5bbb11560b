// PssCaptureSnapshot, PssQuerySnapshot and PssFreeSnapshot. Snapshots of a process are not
// available on Linux yet: capturing fails with ERROR_NOT_SUPPORTED, and pss_function hides the
// three functions from GetProcAddress unless the test seam asks for failing ones.
#include "dbghelp_pss.h"

#include "dbghelp_state.h"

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
    if (name == nullptr || dbghelp_state::pss() != dbghelp_state::pss_failing) {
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

DWORD WINAPI PssCaptureSnapshot(HANDLE, PSS_CAPTURE_FLAGS, DWORD, HPSS* SnapshotHandle) {
    if (SnapshotHandle != nullptr) {
        *SnapshotHandle = nullptr;
    }
    return ozm::platform::dbghelp_state::pss() == ozm::platform::dbghelp_state::pss_failing
               ? ozm::platform::dbghelp_state::pss_error()
               : ERROR_NOT_SUPPORTED;
}

DWORD WINAPI PssQuerySnapshot(HPSS, PSS_QUERY_INFORMATION_CLASS, void*, DWORD) {
    return ERROR_INVALID_HANDLE;  // no snapshot can have been captured
}

DWORD WINAPI PssFreeSnapshot(HANDLE, HPSS) {
    return ERROR_INVALID_HANDLE;
}
}
