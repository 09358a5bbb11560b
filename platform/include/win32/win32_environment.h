// The environment and the system folders: ExpandEnvironmentStringsW and GetWindowsDirectoryW.
// On Linux, %NAME% references are expanded from the process environment (names ignore letter case,
// an undefined one stays as written); there is no Windows folder, so GetWindowsDirectoryW fails.
//
//   WCHAR out[MAX_PATH];
//   DWORD n = ExpandEnvironmentStringsW(L"%HOME%/x", out, MAX_PATH);  // n counts the terminator
//   if (n == 0 || n > MAX_PATH) { /* failed, or n is the room needed */ }
#pragma once

#include "win32_types.h"

extern "C" {
// Expands %NAME% references of `lpSrc` into `lpDst`. Returns the characters stored including the
// terminator, the room needed (terminator included) when `nSize` is too small, or 0 on failure.
OZM_PLATFORM_API DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
// The Windows folder: its length without terminator, the room needed when `uSize` is too small,
// or 0 and the last error when there is none (always the case on Linux: 2).
OZM_PLATFORM_API UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
}
