// PssCaptureSnapshot, PssQuerySnapshot and PssFreeSnapshot over the minidump writer's clone
// capture. Every call returns its Win32 error code:
//   PssCaptureSnapshot
//     ERROR_INVALID_PARAMETER (87)   no place for the snapshot handle
//     ERROR_INVALID_HANDLE (6)       the process handle is not an open process
//     ERROR_NOT_SUPPORTED (50)       no clone is asked for (PSS_CAPTURE_VA_CLONE), the current
//                                    process, a process that is not x86-64, one under a seccomp
//                                    filter (a forbidden fork could kill it), one with locked
//                                    memory or memory that a fork leaves out or wipes
//     ERROR_NOT_ENOUGH_MEMORY (8)    the fork failed for lack of memory or process slots
//     ERROR_ACCESS_DENIED (5)        the process may not be traced
//     ERROR_PROCESS_ABORTED (1067)   the process does not exist any more
//     ERROR_GEN_FAILURE (31)         the fork could not be run in the process
//   PssQuerySnapshot: ERROR_INVALID_HANDLE, ERROR_BAD_LENGTH (24) for a buffer that is not one
//     PSS_VA_CLONE_INFORMATION, ERROR_INVALID_PARAMETER for no buffer or an unknown class,
//     ERROR_NOT_FOUND (1168) for the classes a snapshot here does not hold.
//   PssFreeSnapshot: ERROR_INVALID_HANDLE, ERROR_NOT_SUPPORTED when the owner is not the current
//     process.
// The reason of a failed capture in words goes to the debug output. The snapshot must be captured
// and freed on one thread: the clone is traced by that thread and dies when it exits.
#include "pss_snapshot.h"

#include <minidump/capture/fork_injection.h>

#include <sys/syscall.h>
#include <unistd.h>

namespace ozm::platform {

namespace md = ozm::minidump;

namespace {

constexpr DWORD error_process_aborted = 1067;

DWORD error_of(const md::fork_result& r) {
    switch (r.refusal) {
        case md::clone_refusal::none:
            return ERROR_SUCCESS;
        case md::clone_refusal::unsupported:
        case md::clone_refusal::locked_memory:
        case md::clone_refusal::not_inherited:
            return ERROR_NOT_SUPPORTED;
        case md::clone_refusal::no_resources:
            return ERROR_NOT_ENOUGH_MEMORY;
        case md::clone_refusal::process_gone:
            return error_process_aborted;
        case md::clone_refusal::access_denied:
            return ERROR_ACCESS_DENIED;
        case md::clone_refusal::failed:
            break;
    }
    return ERROR_GEN_FAILURE;
}

}  // namespace

snapshot_object::~snapshot_object() {
    close();
}

bool snapshot_object::close() {
    md::release_clone(captured);
    if (clone != nullptr) {
        CloseHandle(clone);
        clone = nullptr;
    }
    return true;
}

snapshot_object* snapshot_from(HANDLE h) {
    return handle_cast<snapshot_object>(h);
}

DWORD pss_capture(HANDLE process, PSS_CAPTURE_FLAGS flags, DWORD /*context_flags*/,
                  HPSS* snapshot) {
    if (snapshot == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *snapshot = nullptr;
    if (process == GetCurrentProcess()) {
        return ERROR_NOT_SUPPORTED;  // a process cannot trace itself
    }
    auto* target = handle_cast<process_object>(process);
    if (target == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if ((flags & PSS_CAPTURE_VA_CLONE) == 0) {
        return ERROR_NOT_SUPPORTED;
    }
    // Every register set is read, whatever context flags are asked for: the dump needs them.
    auto* object = new snapshot_object();
    const md::fork_result r = md::capture_with_clone(target->pid, object->captured);
    if (r.refusal != md::clone_refusal::none) {
        delete object;
        OutputDebugStringA(("PssCaptureSnapshot: " + r.message).c_str());
        return error_of(r);
    }
    const pid_t clone = object->captured.clone;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, clone, 0u));
    object->clone = make_handle<process_object>(clone, pidfd, PROCESS_ALL_ACCESS);
    *snapshot = reinterpret_cast<HPSS>(static_cast<handle_object*>(object));
    return ERROR_SUCCESS;
}

DWORD pss_query(HPSS snapshot, PSS_QUERY_INFORMATION_CLASS information, void* buffer,
                DWORD length) {
    auto* object = snapshot_from(reinterpret_cast<HANDLE>(snapshot));
    if (object == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (information == PSS_QUERY_VA_CLONE_INFORMATION) {
        if (length != sizeof(PSS_VA_CLONE_INFORMATION)) {
            return ERROR_BAD_LENGTH;
        }
        if (buffer == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        if (object->clone == nullptr) {
            return ERROR_NOT_FOUND;
        }
        static_cast<PSS_VA_CLONE_INFORMATION*>(buffer)->VaCloneHandle = object->clone;
        return ERROR_SUCCESS;
    }
    if (information >= PSS_QUERY_PROCESS_INFORMATION &&
        information <= PSS_QUERY_PERFORMANCE_COUNTERS) {
        return ERROR_NOT_FOUND;
    }
    return ERROR_INVALID_PARAMETER;
}

DWORD pss_free(HANDLE process, HPSS snapshot) {
    auto* object = snapshot_from(reinterpret_cast<HANDLE>(snapshot));
    if (object == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (process != GetCurrentProcess()) {
        return ERROR_NOT_SUPPORTED;
    }
    CloseHandle(reinterpret_cast<HANDLE>(snapshot));
    return ERROR_SUCCESS;
}

}  // namespace ozm::platform
