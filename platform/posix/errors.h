// The layer's one errno -> Win32 error table, and the helpers every family uses to report a
// failure the Windows way (return value plus the thread's last error).
//
//   if (fd < 0) { set_last_error_from_errno(errno, path); return INVALID_HANDLE_VALUE; }
#pragma once

#include <windows.h>

#include <string>

namespace ozm::platform {

// The Win32 code for an errno value (ENOENT gives 2; see error_for_path for 2 versus 3).
DWORD win32_error_from_errno(int error);

// The code for an errno raised by a call on `path`: ENOENT becomes 3 when a folder of the path is
// missing (or is not a folder) and 2 when only the last component is.
DWORD win32_error_for_path(int error, const std::string& path);

// SetLastError with the mapped code.
void set_last_error_from_errno(int error);
void set_last_error_from_errno(int error, const std::string& path);

}  // namespace ozm::platform
