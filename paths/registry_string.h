// Reading one string value of a registry key. The one reader of the path library that reports by
// result and last error instead of raising: it always ends by setting the thread's last-error
// value to its outcome (0 on success), and leaves `out` as it was on failure.
//
//   std::wstring folder;
//   if (!ozm::paths::ReadRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor\\Product",
//                                       L"ProgramFolder", folder, KEY_WOW64_32KEY)) {
//       DWORD why = GetLastError();   // 87 bad arguments, 2 missing, 13 not a string, ...
//   }
#pragma once

#include <windows.h>

#include <string>

namespace ozm::paths {

// Reads the REG_SZ or REG_EXPAND_SZ value `name` of `subkey` under `root`, opened with
// KEY_QUERY_VALUE plus `flags`. The text ends at its first NUL; REG_EXPAND_SZ comes back with its
// environment references expanded. Outcomes: 87 for a null root or an empty subkey, the
// registry's code for a missing key or value, 13 for another type or a size that is not whole
// characters, the expansion's error.
bool ReadRegistryString(HKEY root, const wchar_t* subkey, const wchar_t* name, std::wstring& out,
                        DWORD flags);

}  // namespace ozm::paths
