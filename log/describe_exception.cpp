/*
 * Builds the text by recursion, adding an exception's own message and code before descending into
 * the one nested in it.
 */
#include "log/describe_exception.h"

#include "common/exceptions.h"

#include <cstdio>

namespace ozm::log {

std::string describe_exception(const std::exception& exception) {
    std::string text;
    const char* what = exception.what();
    if (what != nullptr && *what != '\0') {
        text = "Exception: ";
        text += what;
    }
    // A code of -1 counts as no code and is left out. 0xC0000005 appears as "0xc0000005
    // (-1073741819)", the same bits read as unsigned and signed.
    if (const auto* own = dynamic_cast<const exceptions::detail::base*>(&exception);
        own != nullptr && own->code() != -1) {
        char code[32];
        std::snprintf(code, sizeof code, "0x%08x (%d)", static_cast<unsigned>(own->code()),
                      static_cast<int>(own->code()));
        text += text.empty() ? "Code: " : "\nCode: ";
        text += code;
    }
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&exception);
        nested != nullptr && nested->nested_ptr() != nullptr) {
        try {
            // Rethrowing gives access to the exception behind the pointer as a typed reference.
            std::rethrow_exception(nested->nested_ptr());
        } catch (const std::exception& inner) {
            if (!text.empty()) {
                text += '\n';
            }
            text += describe_exception(inner);
        }
    }
    return text;
}

}  // namespace ozm::log
