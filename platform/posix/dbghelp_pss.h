// The process snapshot functions as the "kernel32.dll" pseudo-module offers them. GetProcAddress
// asks pss_function for "PssCaptureSnapshot", "PssQuerySnapshot" and "PssFreeSnapshot"; it
// answers nullptr when the test seam hides them, so callers fall back to dumping the live
// process.
//
//   if (FARPROC f = ozm::platform::pss_function(name)) return f;
#pragma once

#include <windows.h>

namespace ozm::platform {

FARPROC pss_function(const char* name);

}  // namespace ozm::platform
