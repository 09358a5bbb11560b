// UTF-8 <-> wide text inside the layer (paths, names), with U+FFFD for invalid input. The exported
// MultiByteToWideChar and WideCharToMultiByte are built on the same two routines.
//
//   std::string path = utf8_from_wide(lpFileName);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ozm::platform {

// Decodes UTF-8; each maximal invalid subpart becomes one U+FFFD. `invalid` (when given) is set
// when anything was replaced.
std::wstring wide_from_utf8(std::string_view text, bool* invalid = nullptr);

// Encodes wide text (code points; a surrogate pair is combined); unpaired surrogates and values
// beyond U+10FFFF become U+FFFD.
std::string utf8_from_wide(std::wstring_view text, bool* invalid = nullptr);

// A zero-terminated wide text, or the empty string for NULL.
inline std::string utf8_from_wide(const wchar_t* text) {
    return text != nullptr ? utf8_from_wide(std::wstring_view(text)) : std::string();
}

}  // namespace ozm::platform
