// Win32 error codes, NTSTATUS values and wait results, with the values 64-bit Windows documents.
// Calls of the layer report failure through these: BOOL and handle calls through the thread's
// last error (GetLastError), registry and snapshot calls by return value, native calls by NTSTATUS.
//
//   if (!DeleteFileW(name) && GetLastError() == ERROR_FILE_NOT_FOUND) { ... }
#pragma once

#include "win32_types.h"

// Win32 error codes (last-error values and direct results).
#define ERROR_SUCCESS 0                    // the operation succeeded
#define NO_ERROR 0                         // the operation succeeded
#define ERROR_INVALID_FUNCTION 1           // incorrect function
#define ERROR_FILE_NOT_FOUND 2             // the file (or key, value, module name) does not exist
#define ERROR_PATH_NOT_FOUND 3             // a folder of the path does not exist
#define ERROR_TOO_MANY_OPEN_FILES 4        // out of descriptors
#define ERROR_ACCESS_DENIED 5              // access refused
#define ERROR_INVALID_HANDLE 6             // the handle is not valid for the call
#define ERROR_NOT_ENOUGH_MEMORY 8          // allocation failed
#define ERROR_INVALID_DATA 13              // the data is invalid
#define ERROR_OUTOFMEMORY 14               // allocation failed
#define ERROR_NOT_SAME_DEVICE 17           // rename across volumes
#define ERROR_NO_MORE_FILES 18             // an enumeration is exhausted
#define ERROR_WRITE_PROTECT 19             // the medium is read-only
#define ERROR_BAD_LENGTH 24                // a buffer length does not fit the request
#define ERROR_GEN_FAILURE 31               // a device failed (I/O error)
#define ERROR_SHARING_VIOLATION 32         // another opener holds the file
#define ERROR_LOCK_VIOLATION 33            // a lock conflicts
#define ERROR_HANDLE_EOF 38                // a read with an offset at or past the end of file
#define ERROR_HANDLE_DISK_FULL 39          // the disk is full
#define ERROR_NOT_SUPPORTED 50             // the request is not supported
#define ERROR_UNEXP_NET_ERR 59             // address not inside a file mapping
#define ERROR_FILE_EXISTS 80               // CREATE_NEW on an existing file
#define ERROR_INVALID_PARAMETER 87         // a parameter is wrong
#define ERROR_BROKEN_PIPE 109              // the other end of a pipe is gone
#define ERROR_BUFFER_OVERFLOW 111          // a name is too long
#define ERROR_DISK_FULL 112                // no space left on the device
#define ERROR_CALL_NOT_IMPLEMENTED 120     // the call is not available
#define ERROR_INSUFFICIENT_BUFFER 122      // the output buffer is too small
#define ERROR_INVALID_NAME 123             // bad characters in a name
#define ERROR_MOD_NOT_FOUND 126            // the module is not loaded
#define ERROR_PROC_NOT_FOUND 127           // the module has no such export
#define ERROR_DIR_NOT_EMPTY 145            // the folder is not empty
#define ERROR_BAD_PATHNAME 161             // a path is badly formed
#define ERROR_BUSY 170                     // the resource is in use
#define ERROR_ALREADY_EXISTS 183           // the object exists (also set on some successes)
#define ERROR_BAD_EXE_FORMAT 193           // not a valid executable image
#define ERROR_FILENAME_EXCED_RANGE 206     // a name does not fit
#define ERROR_FILE_TOO_LARGE 223           // the file is too large
#define ERROR_MORE_DATA 234                // more data is available than the buffer holds
#define ERROR_DIRECTORY 267                // the name is not a folder
#define ERROR_OPERATION_ABORTED 995        // the operation was cancelled
#define ERROR_IO_PENDING 997               // asynchronous I/O in progress (not a failure)
#define ERROR_NOACCESS 998                 // invalid access to a memory location
#define ERROR_INVALID_FLAGS 1004           // flags not valid for the call
#define ERROR_FILE_INVALID 1006            // the file behind a mapping is gone or anonymous
#define ERROR_NO_UNICODE_TRANSLATION 1113  // invalid characters under a strict conversion
#define ERROR_NOT_FOUND 1168               // the element was not found
#define ERROR_PRIVILEGE_NOT_HELD 1314      // a privilege is missing
#define ERROR_INVALID_WINDOW_HANDLE 1400   // the window handle is not valid
#define ERROR_CLASS_ALREADY_EXISTS 1410    // the window class is already registered
#define ERROR_CLASS_DOES_NOT_EXIST 1411    // no window class of that name
#define ERROR_TIMEOUT 1460                 // the time-out expired
#define ERROR_CANT_RESOLVE_FILENAME 1921   // symbolic link loop

// Results of WaitForSingleObject (return values, not error codes).
#define WAIT_OBJECT_0 0x00000000u   // the object is signalled
#define WAIT_ABANDONED 0x00000080u  // a mutex owner ended without releasing it
#define WAIT_TIMEOUT 0x00000102u    // the time-out expired first
#define WAIT_FAILED 0xFFFFFFFFu     // the wait failed; see GetLastError

// NTSTATUS values of the native calls.
#define STATUS_SUCCESS (static_cast<NTSTATUS>(0x00000000L))                 // success
#define STATUS_PENDING (static_cast<NTSTATUS>(0x00000103L))                 // still running
#define STATUS_BUFFER_OVERFLOW (static_cast<NTSTATUS>(0x80000005L))         // warning: data cut
#define STATUS_BREAKPOINT (static_cast<NTSTATUS>(0x80000003L))              // breakpoint reached
#define STATUS_NOT_IMPLEMENTED (static_cast<NTSTATUS>(0xC0000002L))         // not available
#define STATUS_INVALID_INFO_CLASS (static_cast<NTSTATUS>(0xC0000003L))      // unknown class
#define STATUS_INFO_LENGTH_MISMATCH (static_cast<NTSTATUS>(0xC0000004L))    // buffer too short
#define STATUS_ACCESS_VIOLATION (static_cast<NTSTATUS>(0xC0000005L))        // invalid memory access
#define STATUS_INVALID_HANDLE (static_cast<NTSTATUS>(0xC0000008L))          // bad handle
#define STATUS_INVALID_PARAMETER (static_cast<NTSTATUS>(0xC000000DL))       // bad argument
#define STATUS_END_OF_FILE (static_cast<NTSTATUS>(0xC0000011L))             // end of file
#define STATUS_NO_MEMORY (static_cast<NTSTATUS>(0xC0000017L))               // allocation failed
#define STATUS_ACCESS_DENIED (static_cast<NTSTATUS>(0xC0000022L))           // access refused
#define STATUS_BUFFER_TOO_SMALL (static_cast<NTSTATUS>(0xC0000023L))        // buffer too small
#define STATUS_OBJECT_TYPE_MISMATCH (static_cast<NTSTATUS>(0xC0000024L))    // wrong handle kind
#define STATUS_OBJECT_NAME_INVALID (static_cast<NTSTATUS>(0xC0000033L))     // bad or empty name
#define STATUS_OBJECT_NAME_NOT_FOUND (static_cast<NTSTATUS>(0xC0000034L))   // no such name
#define STATUS_OBJECT_NAME_COLLISION (static_cast<NTSTATUS>(0xC0000035L))   // the name exists
#define STATUS_OBJECT_PATH_INVALID (static_cast<NTSTATUS>(0xC0000039L))     // bad path
#define STATUS_OBJECT_PATH_NOT_FOUND (static_cast<NTSTATUS>(0xC000003AL))   // folder missing
#define STATUS_OBJECT_PATH_SYNTAX_BAD (static_cast<NTSTATUS>(0xC000003BL))  // badly formed path
#define STATUS_SHARING_VIOLATION (static_cast<NTSTATUS>(0xC0000043L))       // sharing conflict
#define STATUS_DELETE_PENDING (static_cast<NTSTATUS>(0xC0000056L))          // being deleted
#define STATUS_DISK_FULL (static_cast<NTSTATUS>(0xC000007FL))               // no space left
#define STATUS_INSUFFICIENT_RESOURCES (static_cast<NTSTATUS>(0xC000009AL))  // out of resources
#define STATUS_FILE_IS_A_DIRECTORY (static_cast<NTSTATUS>(0xC00000BAL))     // a folder, not a file
#define STATUS_NOT_SUPPORTED (static_cast<NTSTATUS>(0xC00000BBL))           // not supported
#define STATUS_NOT_SAME_DEVICE (static_cast<NTSTATUS>(0xC00000D4L))         // across volumes
#define STATUS_DIRECTORY_NOT_EMPTY (static_cast<NTSTATUS>(0xC0000101L))     // folder not empty
#define STATUS_CANNOT_DELETE (static_cast<NTSTATUS>(0xC0000121L))           // cannot be deleted
