// UTF-8 to UTF-16 for the strings of a dump. Linux paths are bytes: a sequence that is not valid
// UTF-8 becomes U+FFFD, so that readers never reject a module list over one odd file name.
#pragma once

#include <string>
#include <string_view>

namespace ozm::minidump {

std::u16string utf8_to_utf16(std::string_view utf8);

}  // namespace ozm::minidump
