// The debug help library as Linux builds see it: the MINIDUMP_TYPE flags, the exception, user
// stream and callback records, and MiniDumpWriteDump, which libozm_platform.so implements over the
// Linux minidump writer. Layouts follow the Windows header, which packs these records to 4 bytes.
//
//   MINIDUMP_USER_STREAM comment{CommentStreamW, bytes, text};
//   MINIDUMP_USER_STREAM_INFORMATION streams{1, &comment};
//   if (!MiniDumpWriteDump(process, pid, file, MiniDumpNormal, nullptr, &streams, nullptr)) {
//       DWORD why = GetLastError();
//   }
//
// On Linux the exception pointers record lives in the dumped process and its two pointers lead to
// the crashing thread's siginfo_t (ExceptionRecord) and ucontext_t (ContextRecord).
#pragma once

#include "windows.h"

typedef std::uint32_t ULONG32;  // 32-bit unsigned
typedef std::uint64_t ULONG64;  // 64-bit unsigned

// What a dump contains; the flags combine.
typedef enum _MINIDUMP_TYPE {
    MiniDumpNormal = 0x00000000,                          // threads, stacks, modules
    MiniDumpWithDataSegs = 0x00000001,                    // writable data of every module
    MiniDumpWithFullMemory = 0x00000002,                  // all readable memory
    MiniDumpWithHandleData = 0x00000004,                  // open handles (file descriptors)
    MiniDumpFilterMemory = 0x00000008,                    // stack words filtered
    MiniDumpScanMemory = 0x00000010,                      // stacks scanned for module references
    MiniDumpWithUnloadedModules = 0x00000020,             // unloaded module list
    MiniDumpWithIndirectlyReferencedMemory = 0x00000040,  // memory pointed to from stacks
    MiniDumpFilterModulePaths = 0x00000080,               // module names without folders
    MiniDumpWithProcessThreadData = 0x00000100,           // process and thread control blocks
    MiniDumpWithPrivateReadWriteMemory = 0x00000200,      // private read-write pages
    MiniDumpWithoutOptionalData = 0x00000400,             // optional data left out
    MiniDumpWithFullMemoryInfo = 0x00000800,              // memory info list
    MiniDumpWithThreadInfo = 0x00001000,                  // thread info list
    MiniDumpWithCodeSegs = 0x00002000,                    // code of every module
    MiniDumpWithoutAuxiliaryState = 0x00004000,           // no auxiliary state providers
    MiniDumpWithFullAuxiliaryState = 0x00008000,          // full auxiliary state
    MiniDumpWithPrivateWriteCopyMemory = 0x00010000,      // private write-copy pages
    MiniDumpIgnoreInaccessibleMemory = 0x00020000,        // unreadable memory does not fail
    MiniDumpWithTokenInformation = 0x00040000,            // security token stream
    MiniDumpWithModuleHeaders = 0x00080000,               // module header pages
    MiniDumpFilterTriage = 0x00100000,                    // triage filtering
    MiniDumpWithAvxXStateContext = 0x00200000,            // extended register state
    MiniDumpWithIptTrace = 0x00400000,                    // processor trace data
    MiniDumpScanInaccessiblePartialPages = 0x00800000,    // partial pages scanned
    MiniDumpFilterWriteCombinedMemory = 0x01000000,       // write-combined memory filtered
    MiniDumpValidTypeFlags = 0x01ffffff,                  // every valid flag
} MINIDUMP_TYPE;

// Stream numbers of the directory (user streams use values above LastReservedStream).
typedef enum _MINIDUMP_STREAM_TYPE {
    UnusedStream = 0,
    ThreadListStream = 3,
    ModuleListStream = 4,
    MemoryListStream = 5,
    ExceptionStream = 6,
    SystemInfoStream = 7,
    Memory64ListStream = 9,
    CommentStreamA = 10,  // NUL-terminated 8-bit text
    CommentStreamW = 11,  // NUL-terminated UTF-16 text
    HandleDataStream = 12,
    UnloadedModuleListStream = 14,
    MiscInfoStream = 15,
    MemoryInfoListStream = 16,
    ThreadInfoListStream = 17,
    TokenStream = 19,
    LastReservedStream = 0xffff,
} MINIDUMP_STREAM_TYPE;

// Bits of CONTEXT::ContextFlags for the x64 context; CONTEXT_ALL asks for every register.
#define CONTEXT_AMD64 0x00100000L
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x00000001L)
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x00000002L)
#define CONTEXT_SEGMENTS (CONTEXT_AMD64 | 0x00000004L)
#define CONTEXT_FLOATING_POINT (CONTEXT_AMD64 | 0x00000008L)
#define CONTEXT_DEBUG_REGISTERS (CONTEXT_AMD64 | 0x00000010L)
#define CONTEXT_FULL (CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT)
#define CONTEXT_ALL (CONTEXT_FULL | CONTEXT_SEGMENTS | CONTEXT_DEBUG_REGISTERS)

#define EXCEPTION_MAXIMUM_PARAMETERS 15  // ExceptionInformation entries

// The exception record. On Linux an EXCEPTION_POINTERS record points at a siginfo_t instead.
typedef struct _EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// A thread's registers. Only ever handled by pointer here: on Linux the pointer leads to the
// crashing thread's ucontext_t, whose layout the writer knows.
typedef struct _CONTEXT CONTEXT, *PCONTEXT;

// The two records of an exception, as a crash handler receives them.
typedef struct _EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;  // Linux: the siginfo_t
    PCONTEXT ContextRecord;             // Linux: the ucontext_t
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

#pragma pack(push, 4)

// Which thread raised the exception and where its records lie. ClientPointers TRUE: the address
// is one in the dumped process.
typedef struct _MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    BOOL ClientPointers;
} MINIDUMP_EXCEPTION_INFORMATION, *PMINIDUMP_EXCEPTION_INFORMATION;

// One stream the caller adds to the dump, copied as given.
typedef struct _MINIDUMP_USER_STREAM {
    ULONG32 Type;
    ULONG BufferSize;
    PVOID Buffer;
} MINIDUMP_USER_STREAM, *PMINIDUMP_USER_STREAM;

typedef struct _MINIDUMP_USER_STREAM_INFORMATION {
    ULONG UserStreamCount;
    PMINIDUMP_USER_STREAM UserStreamArray;
} MINIDUMP_USER_STREAM_INFORMATION, *PMINIDUMP_USER_STREAM_INFORMATION;

// Why the writer calls the callback.
typedef enum _MINIDUMP_CALLBACK_TYPE {
    ModuleCallback = 0,
    ThreadCallback = 1,
    ThreadExCallback = 2,
    IncludeThreadCallback = 3,
    IncludeModuleCallback = 4,
    MemoryCallback = 5,
    CancelCallback = 6,
    WriteKernelMinidumpCallback = 7,
    KernelMinidumpStatusCallback = 8,
    RemoveMemoryCallback = 9,
    IncludeVmRegionCallback = 10,
    IoStartCallback = 11,
    IoWriteAllCallback = 12,
    IoFinishCallback = 13,
    ReadMemoryFailureCallback = 14,
    SecondaryFlagsCallback = 15,
    IsProcessSnapshotCallback = 16,  // answer S_FALSE in Status when the handle is a snapshot
    VmStartCallback = 17,
    VmQueryCallback = 18,
    VmPreReadCallback = 19,
    VmPostReadCallback = 20,
} MINIDUMP_CALLBACK_TYPE;

// What the writer tells the callback. Of the type-specific union only Status is used here.
typedef struct _MINIDUMP_CALLBACK_INPUT {
    ULONG ProcessId;
    HANDLE ProcessHandle;
    ULONG CallbackType;
    union {
        HRESULT Status;
        BYTE Reserved[1328];  // room for the largest member of the Windows union
    };
} MINIDUMP_CALLBACK_INPUT, *PMINIDUMP_CALLBACK_INPUT;

// What the callback answers; which member counts depends on the callback type.
typedef struct _MINIDUMP_CALLBACK_OUTPUT {
    union {
        ULONG ModuleWriteFlags;
        ULONG ThreadWriteFlags;
        ULONG SecondaryFlags;
        HANDLE Handle;
        HRESULT Status;     // IsProcessSnapshotCallback: S_FALSE means "read from the snapshot"
        BYTE Reserved[56];  // room for the largest member of the Windows union
    };
} MINIDUMP_CALLBACK_OUTPUT, *PMINIDUMP_CALLBACK_OUTPUT;

typedef BOOL(CALLBACK* MINIDUMP_CALLBACK_ROUTINE)(PVOID CallbackParam,
                                                  PMINIDUMP_CALLBACK_INPUT CallbackInput,
                                                  PMINIDUMP_CALLBACK_OUTPUT CallbackOutput);

typedef struct _MINIDUMP_CALLBACK_INFORMATION {
    MINIDUMP_CALLBACK_ROUTINE CallbackRoutine;
    PVOID CallbackParam;
} MINIDUMP_CALLBACK_INFORMATION, *PMINIDUMP_CALLBACK_INFORMATION;

#pragma pack(pop)

extern "C" {
// Writes a minidump of the process (a process handle, or a snapshot handle when the callback says
// so) into the file. TRUE on success; FALSE with the last-error code otherwise. A partly written
// file is left as it is.
OZM_PLATFORM_API BOOL WINAPI MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile,
                                               MINIDUMP_TYPE DumpType,
                                               PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                                               PMINIDUMP_USER_STREAM_INFORMATION UserStreamParam,
                                               PMINIDUMP_CALLBACK_INFORMATION CallbackParam);
}
