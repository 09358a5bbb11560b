// Comparison of wide text ignoring letter case, under the case rules of a locale: a counted
// compare, a substring search and a prefix test. Under the classic locale only 'A' to 'Z' fold; any
// other locale folds each code unit with its wide lower-case mapping. Callers pass the global
// locale of the moment, std::locale().
//
//   nocase::compare(path, folder, nocase::npos, nocase::npos, folder_length, std::locale());
//   nocase::find(L"zem group", L"ZEM", std::locale());          // 0
//   nocase::starts_with(path, L"\\Device\\Mup\\", std::locale());
#pragma once

#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>

namespace nocase {

// The no-position value; as a length it asks for the length up to the text's NUL.
inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Compares at most `max` folded code units of `left` (length `left_length`) and `right`
// (`right_length`): -1, 0 or 1. Within `max` equal texts of different lengths order by length,
// unless both reach `max`. Throws ozm::exceptions::fatal (code 87) for a null text.
std::int32_t compare(const wchar_t* left, const wchar_t* right, std::size_t left_length,
                     std::size_t right_length, std::size_t max, const std::locale& locale);

// The position of the first occurrence of `needle` in `text`, or npos; an empty needle is at 0.
std::size_t find(const std::wstring& text, const wchar_t* needle, const std::locale& locale);

// Whether `text` begins with `prefix`; an empty prefix always does.
bool starts_with(const std::wstring& text, const wchar_t* prefix, const std::locale& locale);

}  // namespace nocase
