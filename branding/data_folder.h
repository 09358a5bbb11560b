// The data folder of the installed product (the main product line): the registry's "DataFolder"
// of the detected installation, or, when detection knows only the brand or the installation has
// no data folder, the brand's default below the common application-data folder:
// <common app data>/<vendor folder>/<product folder>.
//
//   std::wstring log_folder = ozm::branding::GetDataFolder() + ozm::paths::separator + L"log";
#pragma once

#include <string>

namespace ozm::branding {

// The data folder, without a trailing separator unless the registry value has one. Throws the
// detection error when no brand can be determined at all, and again on every later call of the
// process once building the default has failed.
std::wstring GetDataFolder();

}  // namespace ozm::branding
