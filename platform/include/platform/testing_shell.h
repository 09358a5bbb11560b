// Test seams of the shell folders and the Windows folder: give a known folder a chosen path or
// make SHGetFolderPathW fail for it, and give the layer a Windows folder (it has none on Linux).
//
//   ozm::platform::testing::fail_known_folder(CSIDL_APPDATA, E_FAIL);  // fallbacks run
//   ozm::platform::testing::set_windows_directory(L"/opt/win");         // GetWindowsDirectoryW
//   ozm::platform::testing::reset_known_folders();
#pragma once

#include <windows.h>

#include <string>

namespace ozm::platform::testing {

// SHGetFolderPathW answers `path` for the folder `csidl` (flag bits ignored), unchecked.
OZM_PLATFORM_API void set_known_folder(int csidl, const std::wstring& path);
// SHGetFolderPathW fails with `result` (a negative HRESULT) for the folder `csidl`.
OZM_PLATFORM_API void fail_known_folder(int csidl, HRESULT result);
// Every folder answers from the system again.
OZM_PLATFORM_API void reset_known_folders();
// GetWindowsDirectoryW answers `folder`; an empty one makes it fail again (the default).
OZM_PLATFORM_API void set_windows_directory(const std::wstring& folder);

}  // namespace ozm::platform::testing
