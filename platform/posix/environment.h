// Host text inside the layer: environment values and Linux paths are bytes, read as UTF-8, and
// become WCHAR text here. A byte that is not part of valid UTF-8 stands for itself (U+0080 to
// U+00FF), so nothing is dropped.
#pragma once

#include <string>
#include <string_view>

namespace ozm::platform {

std::wstring wide_from_host(std::string_view text);
std::string host_from_wide(std::wstring_view text);

// The value of an environment variable, its name compared ignoring ASCII letter case (an exact
// match wins); false when it is not defined.
bool find_environment(std::wstring_view name, std::wstring& value);

}  // namespace ozm::platform
