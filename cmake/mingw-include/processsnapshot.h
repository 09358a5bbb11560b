// Process snapshots for the mingw-w64 build, whose headers lack <processsnapshot.h>: HPSS, the
// capture flags, the query classes and records, and the three functions' signatures, with the
// documented values. kernel32 exports the functions only on Windows 8.1 and later, so code looks
// them up at run time and never links them:
//
//   auto capture = reinterpret_cast<decltype(&PssCaptureSnapshot)>(
//       GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "PssCaptureSnapshot"));
#pragma once

#include <windows.h>

// A captured snapshot of a process.
typedef struct HPSS__* HPSS;

// What a snapshot captures; the flags combine.
typedef enum {
    PSS_CAPTURE_NONE = 0x00000000,
    PSS_CAPTURE_VA_CLONE = 0x00000001,
    PSS_CAPTURE_RESERVED_00000002 = 0x00000002,
    PSS_CAPTURE_HANDLES = 0x00000004,
    PSS_CAPTURE_HANDLE_NAME_INFORMATION = 0x00000008,
    PSS_CAPTURE_HANDLE_BASIC_INFORMATION = 0x00000010,
    PSS_CAPTURE_HANDLE_TYPE_SPECIFIC_INFORMATION = 0x00000020,
    PSS_CAPTURE_HANDLE_TRACE = 0x00000040,
    PSS_CAPTURE_THREADS = 0x00000080,
    PSS_CAPTURE_THREAD_CONTEXT = 0x00000100,
    PSS_CAPTURE_THREAD_CONTEXT_EXTENDED = 0x00000200,
    PSS_CAPTURE_RESERVED_00000400 = 0x00000400,
    PSS_CAPTURE_VA_SPACE = 0x00000800,
    PSS_CAPTURE_VA_SPACE_SECTION_INFORMATION = 0x00001000,
    PSS_CAPTURE_IPT_TRACE = 0x00002000,
    PSS_CAPTURE_RESERVED_00004000 = 0x00004000,
    PSS_CREATE_BREAKAWAY_OPTIONAL = 0x04000000,
    PSS_CREATE_BREAKAWAY = 0x08000000,
    PSS_CREATE_FORCE_BREAKAWAY = 0x10000000,
    PSS_CREATE_USE_VM_ALLOCATIONS = 0x20000000,
    PSS_CREATE_MEASURE_PERFORMANCE = 0x40000000,
    PSS_CREATE_RELEASE_SECTION = 0x80000000,
} PSS_CAPTURE_FLAGS;

// What PssQuerySnapshot reports.
typedef enum {
    PSS_QUERY_PROCESS_INFORMATION = 0,
    PSS_QUERY_VA_CLONE_INFORMATION = 1,
    PSS_QUERY_AUXILIARY_PAGES_INFORMATION = 2,
    PSS_QUERY_VA_SPACE_INFORMATION = 3,
    PSS_QUERY_HANDLE_INFORMATION = 4,
    PSS_QUERY_THREAD_INFORMATION = 5,
    PSS_QUERY_HANDLE_TRACE_INFORMATION = 6,
    PSS_QUERY_PERFORMANCE_COUNTERS = 7,
} PSS_QUERY_INFORMATION_CLASS;

// The clone process behind a snapshot (PSS_QUERY_VA_CLONE_INFORMATION).
typedef struct {
    HANDLE VaCloneHandle;
} PSS_VA_CLONE_INFORMATION;

#ifdef __cplusplus
extern "C" {
#endif
// Captures a snapshot of the process: ERROR_SUCCESS (0) or a Win32 error code.
DWORD WINAPI PssCaptureSnapshot(HANDLE ProcessHandle, PSS_CAPTURE_FLAGS CaptureFlags,
                                DWORD ThreadContextFlags, HPSS* SnapshotHandle);
// Answers one information class about a snapshot into the caller's buffer.
DWORD WINAPI PssQuerySnapshot(HPSS SnapshotHandle, PSS_QUERY_INFORMATION_CLASS InformationClass,
                              void* Buffer, DWORD BufferLength);
// Releases a snapshot; ProcessHandle is the process that owns it.
DWORD WINAPI PssFreeSnapshot(HANDLE ProcessHandle, HPSS SnapshotHandle);
#ifdef __cplusplus
}
#endif
