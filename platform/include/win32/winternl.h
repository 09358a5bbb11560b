// Native calls: IO_STATUS_BLOCK, UNICODE_STRING, FILE_RENAME_INFORMATION and NtSetInformationFile.
// Code looks NtSetInformationFile up at run time in the "ntdll" module (GetProcAddress) and calls
// it through its own pointer type; it is declared here so that the layer exports it.
//
// On Linux, renaming by handle moves the file the handle refers to now (even if another process
// has renamed it since it was opened) to a new simple name in its current folder, or to an
// absolute path. FileNameLength counts bytes: characters times sizeof(WCHAR).
//
//   FILE_RENAME_INFORMATION* info = ...;  // ReplaceIfExists, RootDirectory NULL, the new name
//   IO_STATUS_BLOCK iosb{};
//   NTSTATUS s = set_information(file, &iosb, info, length, FileRenameInformation);
#pragma once

#include "windows.h"

#define NTAPI

typedef struct _IO_STATUS_BLOCK {  // 16 bytes: the final status and a byte count
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;
static_assert(sizeof(IO_STATUS_BLOCK) == 16);
static_assert(offsetof(IO_STATUS_BLOCK, Information) == 8);

typedef struct _UNICODE_STRING {  // counted wide text; Length and MaximumLength in bytes
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;
static_assert(sizeof(UNICODE_STRING) == 16);
static_assert(offsetof(UNICODE_STRING, Buffer) == 8);

typedef enum _FILE_INFORMATION_CLASS {  // only the class the code uses
    FileRenameInformation = 10
} FILE_INFORMATION_CLASS,
    *PFILE_INFORMATION_CLASS;

typedef struct _FILE_RENAME_INFORMATION {  // the rename record, followed by the name's characters
    union {
        BOOLEAN ReplaceIfExists;  // replace an existing file of the new name
        ULONG Flags;
    };
    HANDLE RootDirectory;  // NULL: the name is simple (same folder) or absolute
    ULONG FileNameLength;  // bytes of FileName, no terminator
    WCHAR FileName[1];
} FILE_RENAME_INFORMATION, *PFILE_RENAME_INFORMATION;
static_assert(offsetof(FILE_RENAME_INFORMATION, ReplaceIfExists) == 0);
static_assert(offsetof(FILE_RENAME_INFORMATION, RootDirectory) == 8);
static_assert(offsetof(FILE_RENAME_INFORMATION, FileNameLength) == 16);
static_assert(offsetof(FILE_RENAME_INFORMATION, FileName) == 20);
static_assert(sizeof(FILE_RENAME_INFORMATION) == 24);

extern "C" {
// Sets information on an open file; only FileRenameInformation is offered. Returns
// STATUS_SUCCESS, STATUS_OBJECT_NAME_COLLISION (the name exists and ReplaceIfExists is FALSE),
// STATUS_ACCESS_DENIED (no DELETE access, or the target is a folder), STATUS_INVALID_HANDLE,
// STATUS_INFO_LENGTH_MISMATCH (Length shorter than the record), STATUS_INVALID_PARAMETER
// (FileNameLength beyond Length or not a whole number of characters), STATUS_OBJECT_NAME_INVALID
// (empty name), STATUS_OBJECT_PATH_NOT_FOUND, STATUS_NOT_SAME_DEVICE or
// STATUS_INVALID_INFO_CLASS. Sets IoStatusBlock->Status to the same value; never touches the last
// error.
OZM_PLATFORM_API NTSTATUS NTAPI NtSetInformationFile(HANDLE FileHandle,
                                                     PIO_STATUS_BLOCK IoStatusBlock,
                                                     PVOID FileInformation, ULONG Length,
                                                     FILE_INFORMATION_CLASS FileInformationClass);
}
