// The read-only registry: HKEY roots, access flags, value types, RegOpenKeyExW, RegQueryValueExW,
// RegCloseKey. On Linux the keys come from registry files in the REGEDIT5 text format: machine.reg
// (HKEY_LOCAL_MACHINE) and user.reg (HKEY_CURRENT_USER) in the folder named by OZM_REGISTRY_ROOT
// (default /etc/ozm/registry). Keys and value names ignore letter case; string data is returned in
// WCHAR units, so a REG_SZ of n characters stored with its terminator is (n + 1) * sizeof(WCHAR)
// bytes. A file is read again when it changes on disk.
//
//   HKEY key;
//   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor", 0, KEY_QUERY_VALUE, &key) == 0) {
//       DWORD type = 0, size = 0;
//       RegQueryValueExW(key, L"Name", nullptr, &type, nullptr, &size);  // size query
//       RegCloseKey(key);
//   }
#pragma once

#include "win32_types.h"

typedef LONG LSTATUS;  // registry result: a Win32 error code, 0 on success
typedef DWORD REGSAM;  // registry access mask

// Predefined roots: 32-bit values sign-extended to pointer size.
#define HKEY_CLASSES_ROOT \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000003))))

#define KEY_QUERY_VALUE 0x0001         // read values
#define KEY_SET_VALUE 0x0002           // write values (refused: the registry is read-only here)
#define KEY_ENUMERATE_SUB_KEYS 0x0008  // list subkeys
#define KEY_READ 0x00020019            // standard read access
#define KEY_WOW64_64KEY 0x0100         // the 64-bit view
#define KEY_WOW64_32KEY 0x0200         // the 32-bit view: SOFTWARE\WOW6432Node under HKLM

#define REG_NONE 0              // no type
#define REG_SZ 1                // text with terminator
#define REG_EXPAND_SZ 2         // text with %NAME% references
#define REG_BINARY 3            // bytes
#define REG_DWORD 4             // 32-bit little-endian number
#define REG_DWORD_BIG_ENDIAN 5  // 32-bit big-endian number
#define REG_LINK 6              // symbolic link text
#define REG_MULTI_SZ 7          // texts, each terminated, then one more terminator
#define REG_QWORD 11            // 64-bit little-endian number

extern "C" {
// Opens `lpSubKey` under `hKey` (a root or an open key). Returns 0, 2 for a missing key, 5 for
// write access, 6 for a bad key; an empty subkey opens `hKey` itself again.
OZM_PLATFORM_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions,
                                              REGSAM samDesired, PHKEY phkResult);
// Reads a value (NULL or "" is the default value). With `lpData` NULL it returns 0 and the size in
// bytes; a buffer that is too small gives 234 and the required size; a missing value gives 2.
OZM_PLATFORM_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                                 LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Closes a key opened by RegOpenKeyExW; closing a root does nothing. 6 for a bad key.
OZM_PLATFORM_API LSTATUS WINAPI RegCloseKey(HKEY hKey);
}
