// Copies of wide text that live until the process ends: the installation texts of a detected
// BrandInfo, which every copy of the record (and other modules, through the process store) may
// keep pointing at.
#pragma once

#include <string>

namespace ozm::branding::detail {

// A copy of `text` that is never released, or null for an empty text.
const wchar_t* LastingCopy(const std::wstring& text);

}  // namespace ozm::branding::detail
