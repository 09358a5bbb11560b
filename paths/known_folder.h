// The path of a shell folder named by its CSIDL, with fallbacks for the folders the system needs
// when the shell cannot answer: the Windows folder call, the "Shell Folders" registry key and the
// %APPDATA% / %LOCALAPPDATA% environment variables.
//
//   std::wstring common = ozm::paths::GetKnownFolderPath(CSIDL_COMMON_APPDATA);
#pragma once

#include <string>

namespace ozm::paths {

// The folder's path without a trailing separator. `id` may carry the CSIDL flag bits (0x0100 to
// 0x8000). Throws ozm::exceptions::error "Unable to retrieve a path of the known folder (%d)!"
// with `id` as passed and the code of the last fallback that failed (3 when an environment
// reference stayed unexpanded, 234 for a path that does not fit 260 characters).
std::wstring GetKnownFolderPath(int id);

}  // namespace ozm::paths
