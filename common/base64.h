// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
//
//   ozm::base64_encode(std::string_view("abc"));   // "YWJj"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ozm {

// 4 characters for every 3 bytes; the output length is 4 * ceil(size / 3).
std::string base64_encode(const void* bytes, std::size_t size);

inline std::string base64_encode(std::string_view bytes) {
    return base64_encode(bytes.data(), bytes.size());
}

}  // namespace ozm
