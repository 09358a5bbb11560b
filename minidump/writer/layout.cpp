/*
 * Hands out aligned file offsets for the front of the file, then builds that front in memory and
 * checks it against what was promised. Allocations are keyed by offset, and the same offset
 * indexes the front buffer, which therefore also covers the space before the first object. The
 * buffer is sized once, when the write pass is constructed, so the layout must be complete by then
 * and must outlive the pass.
 */
#include "minidump/writer/layout.h"

#include "minidump/writer/utf16.h"

#include <limits>

namespace ozm::minidump {

// Rounds the end up to a multiple of align, which must not be zero: with the end at 45 and align
// 8, (45 + 7) / 8 * 8 gives 48. The skipped bytes stay zero in the front.
std::uint64_t layout_pass::reserve(std::size_t size, std::size_t align) {
    end_ = (end_ + align - 1) / align * align;
    const std::uint64_t at = end_;
    end_ += size;
    return at;
}

std::uint32_t layout_pass::allocate(std::size_t size, std::size_t align) {
    const std::uint64_t at = reserve(size, align);
    allocations_[at] = allocation{size, {}, false};
    return static_cast<std::uint32_t>(at);
}

std::uint32_t layout_pass::add_bytes(std::span<const std::byte> bytes, std::size_t align) {
    const std::uint64_t at = reserve(bytes.size(), align);
    allocations_[at] = allocation{bytes.size(), {bytes.begin(), bytes.end()}, true};
    return static_cast<std::uint32_t>(at);
}

std::uint32_t layout_pass::add_string(std::string_view utf8) {
    const std::u16string text = utf8_to_utf16(utf8);
    // Length, units and terminator: "ab" takes 4 + 4 + 2 = 10 bytes with a stored length of 4,
    // since the terminator is not counted. It is never written below; the vector starts zeroed.
    std::vector<std::byte> bytes(4 + text.size() * 2 + 2);
    const auto length = static_cast<std::uint32_t>(text.size() * 2);
    std::memcpy(bytes.data(), &length, 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<std::uint16_t>(text[i]);
        bytes[4 + 2 * i] = static_cast<std::byte>(unit & 0xff);
        bytes[5 + 2 * i] = static_cast<std::byte>(unit >> 8);
    }
    return add_bytes(bytes, 4);
}

write_pass::write_pass(const layout_pass& layout, std::uint64_t front_start)
    : layout_(layout), start_(front_start), front_(layout.end()) {
    for (const auto& [rva, a] : layout.allocations()) {
        if (a.prefilled) {
            std::memcpy(front_.data() + rva, a.bytes.data(), a.size);
            filled_[rva] = true;
        }
    }
}

void write_pass::fill(std::uint32_t rva, std::span<const std::byte> bytes) {
    const auto& allocations = layout_.allocations();
    const auto it = allocations.find(rva);
    // Prefilled objects count as filled, so writing one again is refused too. Only the first
    // mismatch is kept, and finish() reports it.
    if (it == allocations.end() || it->second.size != bytes.size() || filled_[rva]) {
        if (problem_.empty()) {
            problem_ = "the write pass did not match the layout at offset " + std::to_string(rva);
        }
        return;
    }
    std::memcpy(front_.data() + rva, bytes.data(), bytes.size());
    filled_[rva] = true;
}

void write_pass::fill_fixed(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (offset + bytes.size() > start_) {
        problem_ = "fixed bytes overlap the laid out objects";
        return;
    }
    std::memcpy(front_.data() + offset, bytes.data(), bytes.size());
}

status write_pass::finish() {
    if (problem_.empty()) {
        for (const auto& [rva, a] : layout_.allocations()) {
            if (!filled_[rva]) {
                problem_ =
                    "an object laid out at offset " + std::to_string(rva) + " was never written";
                break;
            }
        }
    }
    if (!problem_.empty()) {
        return status(failure::invalid_argument, 0, problem_);
    }
    return {};
}

}  // namespace ozm::minidump
