// Case-insensitive comparison of wide text.
#include "paths/nocase.h"

#include "common/exceptions.h"

#include <algorithm>
#include <cwchar>

namespace nocase {
namespace {

// Folds one code unit at a time. The facet pointer is borrowed from the locale, so a folder must
// not outlive the locale it was built from.
class folder {
  public:
    explicit folder(const std::locale& locale)
        : classic_(locale == std::locale::classic()),
          ctype_(classic_ ? nullptr : &std::use_facet<std::ctype<wchar_t>>(locale)) {}

    // Returning an unsigned 32-bit value makes the ordering in compare independent of whether
    // wchar_t is signed.
    std::uint32_t operator()(wchar_t c) const {
        if (classic_) {
            return static_cast<std::uint32_t>(c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c);
        }
        return static_cast<std::uint32_t>(ctype_->tolower(c));
    }

  private:
    // Must stay declared before ctype_, whose initialiser reads it.
    bool classic_;
    const std::ctype<wchar_t>* ctype_;
};

// Only npos measures up to the NUL; an explicit length is taken as given, so the caller must have
// that many characters.
std::size_t length_of(const wchar_t* text, std::size_t length) {
    return length == npos ? std::wcslen(text) : length;
}

}  // namespace

std::int32_t compare(const wchar_t* left, const wchar_t* right, std::size_t left_length,
                     std::size_t right_length, std::size_t max, const std::locale& locale) {
    if (left == nullptr) {
        throw ozm::exceptions::fatal(87, "nocase::compare left nullparam");
    }
    if (right == nullptr) {
        throw ozm::exceptions::fatal(87, "nocase::compare right nullparam");
    }
    left_length = length_of(left, left_length);
    right_length = length_of(right, right_length);
    const folder fold(locale);
    const std::size_t n = std::min({left_length, right_length, max});
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t l = fold(left[i]);
        const std::uint32_t r = fold(right[i]);
        if (l != r) {
            // Order follows the folded values: 'B' folds to 0x62 and so sorts after '_' (0x5F),
            // though its own code 0x42 is lower.
            return l < r ? -1 : 1;
        }
    }
    // With max 3, "abcd" and "ABCE" are equal because both reach the limit; "ab" and "abc" are
    // not, and the shorter sorts first.
    if (std::min(left_length, right_length) >= max || left_length == right_length) {
        return 0;
    }
    return left_length < right_length ? -1 : 1;
}

std::size_t find(const std::wstring& text, const wchar_t* needle, const std::locale& locale) {
    const std::size_t needle_length = std::wcslen(needle);
    if (needle_length == 0) {
        return 0;
    }
    // Also keeps the unsigned subtraction in the loop bound from wrapping.
    if (text.empty() || text.size() < needle_length) {
        return npos;
    }
    const folder fold(locale);
    const std::uint32_t first = fold(needle[0]);
    for (std::size_t pos = 0; pos <= text.size() - needle_length; ++pos) {
        // The cheap test of the first character spares a full compare at most non-matching
        // positions.
        if (fold(text[pos]) == first && compare(text.c_str() + pos, needle, needle_length,
                                                needle_length, needle_length, locale) == 0) {
            return pos;
        }
    }
    return npos;
}

bool starts_with(const std::wstring& text, const wchar_t* prefix, const std::locale& locale) {
    const std::size_t prefix_length = std::wcslen(prefix);
    // With max set to the prefix length, a longer text still compares equal, while a text shorter
    // than the prefix falls to the length rule and gives false.
    return compare(text.c_str(), prefix, text.size(), prefix_length, prefix_length, locale) == 0;
}

}  // namespace nocase
