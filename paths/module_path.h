// The image path of the process or of a loaded module, in the drive-letter, UNC or mount-point
// form that registry values are compared with (see device_path.h for the conversion).
//
//   std::wstring exe = ozm::paths::GetModulePath(nullptr);    // the process image
//   std::wstring own = ozm::paths::GetOwnModulePath();         // the module holding this library
#pragma once

#include <windows.h>

#include <string>

namespace ozm::paths {

// The path of the image mapped at `module`, or of the process image when `module` is null.
// Throws ozm::exceptions::error "Unable to retrieve the path of the module!" with the last error;
// for a given handle that is not a mapped image, without trying the process image instead.
std::wstring GetModulePath(HMODULE module);

// GetModulePath of the module that contains the path library (in the dump tool, the executable).
std::wstring GetOwnModulePath();

}  // namespace ozm::paths
