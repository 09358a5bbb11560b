// Test seams of the registry: point the registry at a folder of registry files for one test, and
// read back what the file reader found wrong in them.
//
//   ozm::platform::testing::set_registry_folder(temp_dir);   // machine.reg and user.reg there
//   ...
//   ozm::platform::testing::set_registry_folder({});          // back to OZM_REGISTRY_ROOT
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ozm::platform::testing {

// The folder that holds machine.reg and user.reg from now on, in place of OZM_REGISTRY_ROOT (or
// /etc/ozm/registry); an empty folder gives the normal choice back. Files are read again on the
// next open either way.
OZM_PLATFORM_API void set_registry_folder(const std::string& folder);

// The problems found in the registry files of the folder in use, "machine.reg:12: reason" each.
OZM_PLATFORM_API std::vector<std::string> registry_problems();

}  // namespace ozm::platform::testing
