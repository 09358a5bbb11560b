#include "tool/write_minidump.h"

#include "common/exceptions.h"
#include "common/format_wide.h"
#include "tool/handle_holders.h"
#include "tool/tool_log.h"

#include <processsnapshot.h>

namespace ozm::tool {

namespace {

constexpr std::int32_t kOpenProcessFailed = 4;
constexpr std::int32_t kCreateFileFailed = 5;
constexpr std::int32_t kAllAttemptsFailed = 6;

const log::Facility kFacility = facility_from_wide(L"dump");

constexpr DWORD kAlwaysIncluded = MiniDumpWithUnloadedModules |
                                  MiniDumpWithIndirectlyReferencedMemory |
                                  MiniDumpWithProcessThreadData | MiniDumpWithFullMemoryInfo |
                                  MiniDumpWithThreadInfo | MiniDumpWithTokenInformation;

// Everything a snapshot can hold that the dump uses: the address-space clone, handles with their
// names and details, threads with their full contexts, and the mapped sections.
constexpr DWORD kCaptureFlags =
    PSS_CAPTURE_VA_CLONE | PSS_CAPTURE_HANDLES | PSS_CAPTURE_HANDLE_NAME_INFORMATION |
    PSS_CAPTURE_HANDLE_BASIC_INFORMATION | PSS_CAPTURE_HANDLE_TYPE_SPECIFIC_INFORMATION |
    PSS_CAPTURE_HANDLE_TRACE | PSS_CAPTURE_THREADS | PSS_CAPTURE_THREAD_CONTEXT |
    PSS_CAPTURE_THREAD_CONTEXT_EXTENDED | PSS_CAPTURE_VA_SPACE_SECTION_INFORMATION;
static_assert(kCaptureFlags == 0x13FD);
constexpr DWORD kThreadContextFlags = CONTEXT_ALL;

using capture_routine = decltype(&PssCaptureSnapshot);
using free_routine = decltype(&PssFreeSnapshot);
using query_routine = decltype(&PssQuerySnapshot);

// GetProcAddress hands out a generic function pointer; the detour through void(*)() is the
// conversion both compilers accept between unrelated function types.
template <class Routine>
Routine find_routine(HMODULE module, const char* name) {
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Owns a captured snapshot and its clone process. On release it ends the clone (when the
// snapshot can name it) and frees the snapshot; nothing in that escapes.
class snapshot_guard {
  public:
    snapshot_guard(bool captured, HPSS snapshot, free_routine free_snapshot,
                   query_routine query_snapshot)
        : captured_(captured),
          snapshot_(snapshot),
          free_snapshot_(free_snapshot),
          query_snapshot_(query_snapshot) {}
    snapshot_guard(const snapshot_guard&) = delete;
    snapshot_guard& operator=(const snapshot_guard&) = delete;

    ~snapshot_guard() {
        if (!captured_) {
            return;
        }
        try {
            HANDLE clone = nullptr;
            if (query_snapshot_(snapshot_, PSS_QUERY_VA_CLONE_INFORMATION, &clone, sizeof(clone)) ==
                ERROR_SUCCESS) {
                TerminateProcess(clone, 1);
            }
            free_snapshot_(GetCurrentProcess(), snapshot_);
        } catch (...) {
        }
    }

  private:
    bool captured_;
    HPSS snapshot_;
    free_routine free_snapshot_;
    query_routine query_snapshot_;
};

}  // namespace

MINIDUMP_TYPE initial_dump_type(const dump_options& options) {
    DWORD flags = kAlwaysIncluded;
    if (options.dump_level == 1) {
        flags |= MiniDumpWithFullMemory;
    }
    if (options.handle_data) {
        flags |= MiniDumpWithHandleData;
    }
    if (options.data_segs) {
        flags |= MiniDumpWithDataSegs;
    }
    return static_cast<MINIDUMP_TYPE>(flags);
}

std::wstring initial_comment(const std::wstring& comment) {
    std::wstring text = L"Dumped by Ostrel";
    if (!comment.empty()) {
        text += L"\r\n";
        text += comment;
    }
    return text;
}

BOOL CALLBACK minidump_callback(PVOID /*param*/, PMINIDUMP_CALLBACK_INPUT input,
                                PMINIDUMP_CALLBACK_OUTPUT output) {
    if (input->CallbackType == IsProcessSnapshotCallback) {
        output->Status = S_FALSE;
    }
    return TRUE;
}

void write_minidump(dump_options options) {
    // 1. Snapshots are used only when the platform has all three functions.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto capture_snapshot = find_routine<capture_routine>(kernel, "PssCaptureSnapshot");
    const auto free_snapshot = find_routine<free_routine>(kernel, "PssFreeSnapshot");
    const auto query_snapshot = find_routine<query_routine>(kernel, "PssQuerySnapshot");
    const bool snapshots_available =
        capture_snapshot != nullptr && free_snapshot != nullptr && query_snapshot != nullptr;

    // 2. The holders are declared so that leaving releases the snapshot first, then closes the
    // file, then the process.
    process_handle process(OpenProcess(MAXIMUM_ALLOWED, FALSE, static_cast<DWORD>(options.pid)));
    if (!process) {
        const DWORD error = GetLastError();
        throw ozm::exceptions::error(kOpenProcessFailed,
                                     L"Failed to open process with id %d, error code: %d",
                                     options.pid, static_cast<int>(error));
    }

    // 3. The dump holds the process's memory: nobody else may open it while it is written.
    file_handle file(CreateFileW(options.dump_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        throw ozm::exceptions::error(kCreateFileFailed,
                                     L"Dump file '%s' could not be created, error code: %d",
                                     options.dump_file.c_str(), static_cast<int>(error));
    }

    // 4. A snapshot that cannot be captured is given up silently: the live process is dumped.
    HPSS snapshot = nullptr;
    bool captured = false;
    MINIDUMP_CALLBACK_INFORMATION callback{};
    if (snapshots_available &&
        capture_snapshot(process.get(), static_cast<PSS_CAPTURE_FLAGS>(kCaptureFlags),
                         kThreadContextFlags, &snapshot) == ERROR_SUCCESS) {
        captured = true;
        callback.CallbackRoutine = &minidump_callback;
        callback.CallbackParam = nullptr;
    }
    const snapshot_guard guard(captured, snapshot, free_snapshot, query_snapshot);

    // 5. Exception information lives in the dumped process; 0 means there is none.
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = static_cast<DWORD>(options.thread_id);
    exception.ExceptionPointers =
        reinterpret_cast<PEXCEPTION_POINTERS>(static_cast<ULONG_PTR>(options.exception_ptr));
    exception.ClientPointers = TRUE;
    DWORD dump_type = initial_dump_type(options);

    // 6. The comment grows by one line for every failed attempt.
    std::wstring comment_text = initial_comment(options.comment);

    // 7. Three attempts, each with less content than the one before.
    const HANDLE source = captured ? static_cast<HANDLE>(snapshot) : process.get();
    for (int attempt = 1;; ++attempt) {
        MINIDUMP_USER_STREAM comment_stream{};
        comment_stream.Type = CommentStreamW;
        comment_stream.BufferSize = static_cast<ULONG>((comment_text.size() + 1) * sizeof(WCHAR));
        comment_stream.Buffer = comment_text.data();
        MINIDUMP_USER_STREAM_INFORMATION user_streams{};
        user_streams.UserStreamCount = 1;
        user_streams.UserStreamArray = &comment_stream;

        if (MiniDumpWriteDump(source, static_cast<DWORD>(options.pid), file.get(),
                              static_cast<MINIDUMP_TYPE>(dump_type),
                              options.exception_ptr != 0 ? &exception : nullptr, &user_streams,
                              captured ? &callback : nullptr)) {
            break;
        }
        const DWORD error = GetLastError();
        if (attempt == 1) {
            dump_type &= ~kLimitedContentMask;
            const std::wstring failure = ozm::format_wide(
                L"Failed to dump process with error 0x%x, retrying with limited dump content "
                L"settings...",
                error);
            log_error_text(kFacility, failure);
            comment_text += failure;
            comment_text += L"\r\n";
        } else if (attempt == 2) {
            dump_type &= ~kMinimalContentMask;
            const std::wstring failure = ozm::format_wide(
                L"Failed to dump process with error 0x%x, retrying with minimal content "
                L"settings...",
                error);
            log_error_text(kFacility, failure);
            comment_text += failure;
            comment_text += L"\r\n";
        } else {
            log_error_text(kFacility,
                           ozm::format_wide(L"Failed to dump process with error 0x%x", error));
            throw ozm::exceptions::error(kAllAttemptsFailed, L"MiniDumpWriteDump failed, error: %d",
                                         static_cast<int>(error));
        }
    }
}

}  // namespace ozm::tool
