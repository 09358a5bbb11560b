// Test seams of the files and modules families. Production code never calls these.
//
//   ozm::platform::testing::hide_snapshot_functions(true);   // as on a system without Pss*
//   EXPECT_EQ(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "PssCaptureSnapshot"), nullptr);
#pragma once

#include <windows.h>

namespace ozm::platform::testing {

// While hidden, GetProcAddress on "kernel32.dll" answers NULL with 127 for the Pss* functions,
// whether or not the layer has them. Process-wide.
OZM_PLATFORM_API void hide_snapshot_functions(bool hidden);

}  // namespace ozm::platform::testing
