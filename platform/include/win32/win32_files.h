// Files: CreateFileW with its access masks, share modes, dispositions and attributes; ReadFile
// (also at an explicit offset through OVERLAPPED), WriteFile, GetFileSizeEx, FlushFileBuffers,
// DeleteFileW, GetFileTime, GetFileAttributesW, GetFullPathNameW and GetLongPathNameW.
//
// Linux notes. Paths are the host's ('/' separated; nothing translates '\'). POSIX has no share
// modes, so dwShareMode is accepted and not enforced, with one visible effect: a file that
// CreateFileW creates with share mode 0 (exclusive, the way dump files are made, since they hold
// process memory) gets permissions 0600, every other new file 0644, both subject to the umask.
// FILE_APPEND_DATA without FILE_WRITE_DATA opens the file in append mode: every write goes to the
// end of file. Full path names fold "." and ".." lexically against the current folder.
//
//   HANDLE h = CreateFileW(L"/tmp/x.log", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
//                          FILE_ATTRIBUTE_NORMAL, nullptr);
//   if (h != INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS) { /* appended */ }
#pragma once

#include "win32_types.h"
#include "win32_time.h"

// Standard and generic access rights (files, processes and other objects).
#define DELETE 0x00010000u                    // delete or rename the object
#define READ_CONTROL 0x00020000u              // read the security descriptor
#define WRITE_DAC 0x00040000u                 // change the security descriptor
#define WRITE_OWNER 0x00080000u               // change the owner
#define SYNCHRONIZE 0x00100000u               // wait on the object
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u  // DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER
#define MAXIMUM_ALLOWED 0x02000000u           // whatever the caller may have
#define GENERIC_ALL 0x10000000u               // all rights
#define GENERIC_EXECUTE 0x20000000u           // execute
#define GENERIC_WRITE 0x40000000u             // FILE_GENERIC_WRITE: write data, append, attributes
#define GENERIC_READ 0x80000000u              // FILE_GENERIC_READ: read data, attributes

// File-specific access rights.
#define FILE_READ_DATA 0x0001u          // read the contents
#define FILE_WRITE_DATA 0x0002u         // write anywhere in the contents
#define FILE_APPEND_DATA 0x0004u        // write at the end of file only (without FILE_WRITE_DATA)
#define FILE_READ_EA 0x0008u            // read extended attributes
#define FILE_WRITE_EA 0x0010u           // write extended attributes
#define FILE_READ_ATTRIBUTES 0x0080u    // read attributes and times
#define FILE_WRITE_ATTRIBUTES 0x0100u   // write attributes and times
#define FILE_ALL_ACCESS 0x001F01FFu     // every file right
#define FILE_GENERIC_READ 0x00120089u   // what GENERIC_READ means for a file
#define FILE_GENERIC_WRITE 0x00120116u  // what GENERIC_WRITE means for a file

// Share modes (accepted, not enforced on Linux; 0 makes new files private to the owner).
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// Creation dispositions.
#define CREATE_NEW 1         // create; fail with 80 if the file exists
#define CREATE_ALWAYS 2      // create or truncate; last error 183 when it existed, else 0
#define OPEN_EXISTING 3      // open; fail with 2 if the file does not exist
#define OPEN_ALWAYS 4        // open or create; last error 183 when it existed, else 0
#define TRUNCATE_EXISTING 5  // open and truncate (needs write access); fail with 2 if missing

// File attributes and flags.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u  // a plain file with no other attribute
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u  // a symbolic link
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu       // GetFileAttributesW's failure value
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u    // needed to open a folder
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u     // remove the file when the handle closes
#define FILE_FLAG_OVERLAPPED 0x40000000u          // accepted; I/O stays synchronous

typedef struct _OVERLAPPED {  // 32 bytes; only Offset and OffsetHigh are read by the layer
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;      // low half of the file offset
    DWORD OffsetHigh;  // high half; both 0xFFFFFFFF on a write mean "at the end of file"
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
static_assert(sizeof(OVERLAPPED) == 32);

extern "C" {
// Opens or creates a file. INVALID_HANDLE_VALUE on failure (2 file missing, 3 folder missing, 5
// access refused or a folder without FILE_FLAG_BACKUP_SEMANTICS, 80 CREATE_NEW on an existing file,
// 87 bad arguments). On success the last error is 0, or 183 for CREATE_ALWAYS/OPEN_ALWAYS on an
// existing file.
OZM_PLATFORM_API HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess,
                                           DWORD dwShareMode,
                                           LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                           DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                           HANDLE hTemplateFile);
// Reads at the file position, or at lpOverlapped's offset (the position then ends just past the
// bytes read). *lpNumberOfBytesRead is set to 0 first. At the end of file: TRUE with 0 bytes
// without OVERLAPPED, FALSE with 38 with it. 5 without read access, 6 for a bad handle.
OZM_PLATFORM_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                      LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
// Writes everything at the file position, at lpOverlapped's offset, or at the end for an
// append-only handle. 5 without write access, 112 when the disk is full.
OZM_PLATFORM_API BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                       LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// The file's size in bytes.
OZM_PLATFORM_API BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
// Writes the file's data to the device (fsync). 5 without write access.
OZM_PLATFORM_API BOOL WINAPI FlushFileBuffers(HANDLE hFile);
// Removes a file. 2 missing, 3 folder missing, 5 a folder or no permission.
OZM_PLATFORM_API BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
// Creation (birth time where the file system keeps one, else the change time), last access and
// last write times, in UTC. Any output may be NULL.
OZM_PLATFORM_API BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime,
                                         LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime);
// The attribute mask, or INVALID_FILE_ATTRIBUTES with 2 or 3.
OZM_PLATFORM_API DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
// The absolute, lexically normalised form of a path (the file need not exist). Returns the length
// without the terminator, or the size needed with it when nBufferLength is too small; 0 on failure.
// *lpFilePart (when given) points at the last component, or is NULL when the path ends in '/'.
OZM_PLATFORM_API DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength,
                                               LPWSTR lpBuffer, LPWSTR* lpFilePart);
// Copies an existing path (Linux has no short names). Length without the terminator, or the size
// needed with it; 0 with 2 or 3 when the path does not exist. Input and output may overlap.
OZM_PLATFORM_API DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath,
                                               DWORD cchBuffer);
}
