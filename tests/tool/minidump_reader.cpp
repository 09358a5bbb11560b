/*
 * Loads a whole minidump into memory, checks its header and copies the stream directory; later
 * queries find a stream by type and decode its fields from the loaded bytes. Construction does not
 * throw for a malformed file but records a problem, so callers look at valid() first. A run of
 * reads shares one `ok` flag, which stays false after the first read out of bounds and is tested
 * once at the end.
 */
#include "minidump_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace ozm::tool::testing {

namespace {
constexpr std::uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr std::uint32_t kVersion = 0xA793;
constexpr std::uint32_t kCommentStreamW = 11;
constexpr std::uint32_t kExceptionStream = 6;
}  // namespace

minidump_reader::minidump_reader(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem_ = "cannot open " + path;
        return;
    }
    bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    bool ok = true;
    const auto signature = value<std::uint32_t>(0, ok);
    const auto version = value<std::uint32_t>(4, ok);
    const auto count = value<std::uint32_t>(8, ok);
    const auto directory = value<std::uint32_t>(12, ok);
    flags_ = value<std::uint64_t>(24, ok);
    // Only the low 16 bits of the version are compared; the upper half may differ between writers.
    if (!ok || signature != kSignature || (version & 0xffff) != kVersion) {
        problem_ = "not a minidump header (" + std::to_string(bytes_.size()) + " bytes)";
        return;
    }
    // A directory entry takes 12 bytes: type, size, offset. Stopping at the first failed read
    // keeps a corrupt, huge count from running on.
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        const std::uint64_t at = directory + 12ULL * i;
        stream s{value<std::uint32_t>(at, ok), value<std::uint32_t>(at + 4, ok),
                 value<std::uint32_t>(at + 8, ok)};
        // Added in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass.
        if (ok && static_cast<std::uint64_t>(s.rva) + s.size > bytes_.size()) {
            ok = false;
        }
        streams_.push_back(s);
    }
    if (!ok) {
        problem_ = "stream directory out of bounds";
    }
}

bool minidump_reader::read(std::uint64_t offset, void* out, std::uint64_t size) const {
    // Testing the offset first keeps the subtraction from going below zero; `offset + size` could
    // overflow instead.
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
        return false;
    }
    std::memcpy(out, bytes_.data() + offset, size);
    return true;
}

const minidump_reader::stream* minidump_reader::find(std::uint32_t type) const {
    for (const stream& s : streams_) {
        if (s.type == type) {
            return &s;
        }
    }
    return nullptr;
}

std::vector<std::uint32_t> minidump_reader::stream_types() const {
    std::vector<std::uint32_t> types;
    for (const stream& s : streams_) {
        types.push_back(s.type);
    }
    return types;
}

std::optional<std::wstring> minidump_reader::comment() const {
    const stream* s = find(kCommentStreamW);
    if (s == nullptr) {
        return std::nullopt;
    }
    std::wstring text;
    bool ok = true;
    for (std::uint32_t at = 0; at + 2 <= s->size; at += 2) {
        const auto unit = value<std::uint16_t>(s->rva + at, ok);
        if (unit == 0) {
            break;
        }
        // A surrogate pair becomes one wide character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The extra step of 2 skips the second half.
        if (unit >= 0xD800 && unit < 0xDC00 && at + 4 <= s->size) {
            const auto low = value<std::uint16_t>(s->rva + at + 2, ok);
            text.push_back(
                static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
            at += 2;
            continue;
        }
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

std::optional<exception_summary> minidump_reader::exception() const {
    const stream* s = find(kExceptionStream);
    // 168 bytes are the full stream: thread id and padding (8), exception record (152), location
    // of the thread context (8). Hence the record's fields start at offset 8 and the context size
    // is at 160.
    if (s == nullptr || s->size < 168) {
        return std::nullopt;
    }
    bool ok = true;
    exception_summary summary;
    summary.thread_id = value<std::uint32_t>(s->rva, ok);
    summary.code = value<std::uint32_t>(s->rva + 8, ok);
    summary.flags = value<std::uint32_t>(s->rva + 12, ok);
    summary.address = value<std::uint64_t>(s->rva + 24, ok);
    summary.context_size = value<std::uint32_t>(s->rva + 160, ok);
    if (!ok) {
        return std::nullopt;
    }
    return summary;
}

}  // namespace ozm::tool::testing
