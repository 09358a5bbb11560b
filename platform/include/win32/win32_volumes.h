// Volumes: FindFirstVolumeW, FindNextVolumeW, FindVolumeClose, QueryDosDeviceW and
// GetVolumePathNamesForVolumeNameW. On Linux each mount of /proc/self/mountinfo is one volume,
// named "\\?\Volume{...}\" after its mount id, with the device "\Device\LinuxMount<id>" and one
// path name, its mount point with a trailing '/'.
//
//   WCHAR name[MAX_PATH];
//   HANDLE search = FindFirstVolumeW(name, MAX_PATH);
//   if (search != INVALID_HANDLE_VALUE) {
//       do { /* use name */ } while (FindNextVolumeW(search, name, MAX_PATH));  // ends with 18
//       FindVolumeClose(search);
//   }
#pragma once

#include "win32_types.h"

extern "C" {
// Starts a volume search and writes the first volume name. INVALID_HANDLE_VALUE on failure
// (206 when the buffer is too small, 18 when there are no volumes).
OZM_PLATFORM_API HANDLE WINAPI FindFirstVolumeW(LPWSTR lpszVolumeName, DWORD cchBufferLength);
// The next volume name; FALSE with 18 when the list is exhausted, 206 when the buffer is too small.
OZM_PLATFORM_API BOOL WINAPI FindNextVolumeW(HANDLE hFindVolume, LPWSTR lpszVolumeName,
                                             DWORD cchBufferLength);
// Ends a volume search; FALSE with 6 for a handle that is not one.
OZM_PLATFORM_API BOOL WINAPI FindVolumeClose(HANDLE hFindVolume);
// The device behind a name such as "Volume{...}" as a multi-string. Returns the characters stored,
// counting every terminator; 0 with 122 for a small buffer, 2 for an unknown name.
OZM_PLATFORM_API DWORD WINAPI QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath,
                                              DWORD ucchMax);
// The mount points of a volume ("\\?\Volume{...}\") as a multi-string. TRUE with the characters
// copied in *lpcchReturnLength; FALSE with 234 and the room needed when the buffer is too small.
OZM_PLATFORM_API BOOL WINAPI GetVolumePathNamesForVolumeNameW(LPCWSTR lpszVolumeName,
                                                              LPWSTR lpszVolumePathNames,
                                                              DWORD cchBufferLength,
                                                              PDWORD lpcchReturnLength);
}
