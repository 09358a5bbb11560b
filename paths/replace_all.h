// Replacement of every exact occurrence of a pattern, the text operation of the device path
// conversions.
//
//   ReplaceAll(L"\\Device\\Mup\\srv\\x", L"\\Device\\Mup\\", L"\\\\");   // L"\\\\srv\\x"
#pragma once

#include <string>

namespace ozm::paths {

// `text` with every occurrence of `pattern` (letter case counts) replaced, left to right, the
// search continuing after each inserted replacement. An empty pattern changes nothing.
std::wstring ReplaceAll(std::wstring text, const std::wstring& pattern,
                        const std::wstring& replacement);

}  // namespace ozm::paths
