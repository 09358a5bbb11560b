// Shell folders: CSIDL values and flags, SHGetFolderPathW. On Linux the common application data is
// /var/lib, the user's application data $XDG_CONFIG_HOME (or ~/.config) and the local application
// data $XDG_DATA_HOME (or ~/.local/share); the Windows folder does not exist.
//
//   WCHAR path[MAX_PATH];
//   if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
//   path))) {}
#pragma once

#include "windows.h"

#define CSIDL_APPDATA 0x001a           // the user's roaming application data
#define CSIDL_LOCAL_APPDATA 0x001c     // the user's local application data
#define CSIDL_COMMON_APPDATA 0x0023    // application data shared by all users
#define CSIDL_WINDOWS 0x0024           // the Windows folder
#define CSIDL_FLAG_CREATE 0x8000       // create the folder when it is missing
#define CSIDL_FLAG_DONT_VERIFY 0x4000  // return the path without checking that it exists
#define CSIDL_FLAG_MASK 0xff00         // all flag bits

#define SHGFP_TYPE_CURRENT 0  // the folder's current path
#define SHGFP_TYPE_DEFAULT 1  // the folder's default path

extern "C" {
// Writes the folder's path (no trailing separator) into `pszPath`, which holds MAX_PATH characters.
// S_OK; E_FAIL when the folder is missing (and not to be created) or not available; E_INVALIDARG
// for a folder the layer does not know.
OZM_PLATFORM_API HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags,
                                                 LPWSTR pszPath);
}
