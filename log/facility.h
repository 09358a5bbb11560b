// Facility: the fixed 12-byte buffer naming the component that logged ("dump", "branding"). It
// holds at most 11 bytes of UTF-8 and always a terminating zero; a longer name is cut to its first
// 11 bytes. Components keep one static Facility each and pass it by reference to every log call;
// each record keeps its own copy.
//
//   static const ozm::log::Facility facility("branding");
//   logger->Log(ozm::log::level::debug, facility, "%s", "detected");
#pragma once

#include <cstddef>
#include <string_view>

namespace ozm::log {

struct Facility {
    static constexpr std::size_t size = 12;
    static constexpr std::size_t max_length = size - 1;

    constexpr Facility() noexcept = default;
    constexpr explicit Facility(std::string_view utf8_name) noexcept { assign(utf8_name); }

    // Replaces the name with the first 11 bytes of `utf8_name`.
    constexpr void assign(std::string_view utf8_name) noexcept {
        std::size_t i = 0;
        for (; i < max_length && i < utf8_name.size() && utf8_name[i] != '\0'; ++i) {
            name[i] = utf8_name[i];
        }
        for (; i < size; ++i) {
            name[i] = '\0';
        }
    }

    constexpr const char* c_str() const noexcept { return name; }
    // The name, up to its terminator (or all 12 bytes, should the terminator have been
    // overwritten through `name`).
    constexpr std::string_view view() const noexcept {
        std::size_t length = 0;
        while (length < size && name[length] != '\0') {
            ++length;
        }
        return std::string_view(name, length);
    }

    char name[size] = {};
};

static_assert(sizeof(Facility) == Facility::size, "a facility is exactly 12 bytes");

}  // namespace ozm::log
