// The separator of host path components: '\' on Windows, '/' on Linux. Code that joins the parts
// of a folder path uses it; NT device paths keep their backslashes on every target.
//
//   std::wstring log_folder = data_folder + ozm::paths::separator + L"log";
#pragma once

namespace ozm::paths {

inline constexpr wchar_t separator = static_cast<wchar_t>(OZM_PATH_SEPARATOR);

}  // namespace ozm::paths
