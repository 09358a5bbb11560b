// MiniDumpWriteDump over the Linux minidump writer: translates the handles (file -> descriptor,
// process -> pid), the dump type, the exception information, the user streams and the snapshot
// callback into the writer's request, and its failures into last-error codes:
//   ERROR_INVALID_HANDLE (6)      the file or process handle is not one of ours
//   ERROR_INVALID_PARAMETER (87)  a bad argument, a thread that is not in the process, an
//                                 exception record that holds no signal
//   ERROR_ACCESS_DENIED (5)       the process may not be traced (other user, not dumpable,
//                                 ptrace_scope, already traced by a debugger)
//   ERROR_PROCESS_ABORTED (1067)  the process does not exist any more or died during the dump
//   ERROR_PARTIAL_COPY (299)      the exception pointers or the records behind them are unreadable
//   ERROR_DISK_FULL (112) etc.    the file could not be written (from errno)
//   ERROR_NOT_SUPPORTED (50)      the current process, which cannot trace itself
// The reason in words goes to the debug output. A partly written file is left as it is.
#include "dbghelp_state.h"
#include "errors.h"
#include "handle.h"
#include "pss_snapshot.h"

#include <dbghelp.h>

#include <minidump/dump_clone.h>
#include <minidump/dump_process.h>

#include <cerrno>
#include <cwchar>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace ozm::platform;
namespace md = ozm::minidump;

constexpr DWORD error_partial_copy = 299;
constexpr DWORD error_process_aborted = 1067;

// Wide text of up to `units` WCHARs, cut at its first NUL, as UTF-16LE with a terminating zero.
std::vector<std::byte> utf16_comment(const WCHAR* text, std::size_t units) {
    std::vector<std::byte> out;
    auto put = [&out](std::uint32_t unit) {
        out.push_back(static_cast<std::byte>(unit & 0xff));
        out.push_back(static_cast<std::byte>((unit >> 8) & 0xff));
    };
    for (std::size_t i = 0; i < units && text[i] != L'\0'; ++i) {
        auto cp = static_cast<std::uint32_t>(text[i]);
        if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            cp = 0xfffd;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xd800 + (cp >> 10));
            put(0xdc00 + (cp & 0x3ff));
        } else {
            put(cp);
        }
    }
    put(0);
    return out;
}

DWORD error_of(const md::status& s) {
    switch (s.kind()) {
        case md::failure::none:
            return ERROR_SUCCESS;
        case md::failure::access_denied:
        case md::failure::already_traced:
            return ERROR_ACCESS_DENIED;
        case md::failure::process_gone:
            return error_process_aborted;
        case md::failure::bad_exception_record:
            return error_partial_copy;
        case md::failure::write_failed:
            return s.system_error() != 0 ? win32_error_from_errno(s.system_error())
                                         : ERROR_GEN_FAILURE;
        case md::failure::too_large:
            return ERROR_FILE_TOO_LARGE;
        case md::failure::invalid_argument:
            break;
    }
    return ERROR_INVALID_PARAMETER;
}

BOOL fail(DWORD error, const std::string& why) {
    OutputDebugStringA(("MiniDumpWriteDump: " + why).c_str());
    SetLastError(error);
    return FALSE;
}

}  // namespace

extern "C" BOOL WINAPI MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile,
                                         MINIDUMP_TYPE DumpType,
                                         PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                                         PMINIDUMP_USER_STREAM_INFORMATION UserStreamParam,
                                         PMINIDUMP_CALLBACK_INFORMATION CallbackParam) {
    md::dump_request request;
    request.flags = static_cast<std::uint32_t>(DumpType);

    if (UserStreamParam != nullptr) {
        if (UserStreamParam->UserStreamCount > 0 && UserStreamParam->UserStreamArray == nullptr) {
            return fail(ERROR_INVALID_PARAMETER, "user streams without their array");
        }
        for (ULONG i = 0; i < UserStreamParam->UserStreamCount; ++i) {
            const MINIDUMP_USER_STREAM& u = UserStreamParam->UserStreamArray[i];
            if (u.BufferSize > 0 && u.Buffer == nullptr) {
                return fail(ERROR_INVALID_PARAMETER, "a user stream without its buffer");
            }
            md::user_stream stream;
            stream.type = u.Type;
            if (u.Type == CommentStreamW) {
                // Wide text is WCHAR here; the file holds UTF-16.
                stream.bytes = utf16_comment(static_cast<const WCHAR*>(u.Buffer),
                                             u.BufferSize / sizeof(WCHAR));
            } else {
                const auto* bytes = static_cast<const std::byte*>(u.Buffer);
                stream.bytes.assign(bytes, bytes + u.BufferSize);
            }
            request.user_streams.push_back(std::move(stream));
        }
    }

    dbghelp_state::call record;
    record.dump_type = static_cast<DWORD>(DumpType);
    record.process_id = ProcessId;
    record.exception = ExceptionParam != nullptr;
    record.callback = CallbackParam != nullptr && CallbackParam->CallbackRoutine != nullptr;
    for (const auto& u : request.user_streams) {
        if (u.type == CommentStreamW) {
            for (std::size_t i = 0; i + 3 < u.bytes.size(); i += 2) {
                record.comment.push_back(
                    static_cast<WCHAR>(std::to_integer<unsigned>(u.bytes[i]) |
                                       std::to_integer<unsigned>(u.bytes[i + 1]) << 8));
            }
        }
    }
    if (DWORD injected = 0; dbghelp_state::record(record, injected)) {
        SetLastError(injected);
        return FALSE;
    }

    auto* file = handle_cast<file_object>(hFile);
    if (file == nullptr) {
        return fail(ERROR_INVALID_HANDLE, "the file handle is not an open file");
    }

    bool snapshot = false;
    if (record.callback) {
        MINIDUMP_CALLBACK_INPUT input{};
        input.ProcessId = ProcessId;
        input.ProcessHandle = hProcess;
        input.CallbackType = IsProcessSnapshotCallback;
        MINIDUMP_CALLBACK_OUTPUT output{};
        output.Status = S_OK;
        CallbackParam->CallbackRoutine(CallbackParam->CallbackParam, &input, &output);
        snapshot = output.Status == S_FALSE;
        if (snapshot) {
            dbghelp_state::mark_snapshot();
        }
    }

    pid_t pid = 0;
    const md::captured_process* captured = nullptr;
    if (auto* process = handle_cast<process_object>(hProcess)) {
        pid = process->pid;
        // The pid of an exited process may already name another one; its pidfd knows.
        if (process->pidfd >= 0 &&
            ::syscall(SYS_pidfd_send_signal, process->pidfd, 0, nullptr, 0) != 0 &&
            errno == ESRCH) {
            return fail(error_process_aborted, "the process has exited");
        }
        if (ProcessId != 0 && static_cast<pid_t>(ProcessId) != pid) {
            return fail(ERROR_INVALID_PARAMETER, "the process id does not match the handle");
        }
    } else if (auto* taken = snapshot_from(hProcess); taken != nullptr && snapshot) {
        // A captured snapshot: its threads as they were frozen, its memory from the clone.
        captured = &taken->captured;
        pid = captured->pid;
        if (ProcessId != 0 && static_cast<pid_t>(ProcessId) != pid) {
            return fail(ERROR_INVALID_PARAMETER, "the process id does not match the snapshot");
        }
    } else if (snapshot && ProcessId != 0) {
        // A handle the callback calls a snapshot but that is none of ours stands for the
        // process it was taken of: dump that one live.
        pid = static_cast<pid_t>(ProcessId);
    } else if (hProcess == INVALID_HANDLE_VALUE) {
        return fail(ERROR_NOT_SUPPORTED, "a process cannot trace itself");
    } else {
        return fail(ERROR_INVALID_HANDLE, "the process handle is not an open process");
    }

    if (ExceptionParam != nullptr) {
        if (ExceptionParam->ExceptionPointers == nullptr) {
            return fail(ERROR_INVALID_PARAMETER, "exception information without its pointers");
        }
        request.exception = md::exception_request{
            ExceptionParam->ThreadId,
            reinterpret_cast<std::uint64_t>(ExceptionParam->ExceptionPointers),
            ExceptionParam->ClientPointers != FALSE};
    }

    const md::status s = captured != nullptr ? md::dump_captured(*captured, file->fd, request)
                                             : md::dump_process(pid, file->fd, request);
    if (!s) {
        return fail(error_of(s), s.message());
    }
    return TRUE;
}
