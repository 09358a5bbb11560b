// Image names: GetMappedFileNameW and GetProcessImageFileNameW. On Linux the name is the file
// behind the address in /proc/self/maps (or /proc/self/exe) in device form,
// "\Device\LinuxMount<id>\" followed by the path below its mount point, so that converting it
// through the volume calls gives back the plain absolute path.
//
//   WCHAR name[MAX_PATH];
//   if (GetMappedFileNameW(GetCurrentProcess(), address, name, MAX_PATH) == 0) { /* not mapped */ }
#pragma once

#include "windows.h"

extern "C" {
// The device-form name of the file mapped at `lpv` in the current process. Returns its length
// without terminator (a buffer that is too small gets a truncated, terminated name and `nSize`);
// 0 with 87 for a zero size or null buffer, 59 for an address that is not file-backed, 6 for a
// handle other than the current process.
OZM_PLATFORM_API DWORD WINAPI GetMappedFileNameW(HANDLE hProcess, LPVOID lpv, LPWSTR lpFilename,
                                                 DWORD nSize);
// The device-form name of the process's image. Returns its length without terminator; 0 with 122
// when it does not fit with its terminator.
OZM_PLATFORM_API DWORD WINAPI GetProcessImageFileNameW(HANDLE hProcess, LPWSTR lpImageFileName,
                                                       DWORD nSize);
}
