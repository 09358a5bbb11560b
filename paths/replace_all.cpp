// Exact, repeated text replacement.
#include "paths/replace_all.h"

namespace ozm::paths {

std::wstring ReplaceAll(std::wstring text, const std::wstring& pattern,
                        const std::wstring& replacement) {
    // An empty pattern would match at every position, and the loop would never end.
    if (pattern.empty()) {
        return text;
    }
    std::size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::wstring::npos) {
        text.replace(pos, pattern.size(), replacement);
        // Steps over the inserted text, so replacing "a" with "aa" terminates.
        pos += replacement.size();
    }
    return text;
}

}  // namespace ozm::paths
