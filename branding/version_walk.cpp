// The version walk. All reads go through `view`, which checks each one against the image.
#include "branding/version_walk.h"

#include "paths/nocase.h"

#include "common/exceptions.h"

#include <cstring>
#include <optional>
#include <string>

namespace ozm::branding {
namespace {

// Finds a brand in a PE image by descending two nested structures. CompanyBrandFromImage checks
// the headers, narrows the image to its resource directory, and follows type, name and language
// entries with `entry` to the version data. walk_version_data then descends that data through
// `read_block` and `children`, matching keys on the way to the company string. Each stage hands
// the next a smaller `view`, so offsets are relative to that view's start. Reads outside a view
// give 0 and bad slices give an empty view, so callers use `has` where a real zero must be told
// apart from a missing value.
class view {
  public:
    explicit view(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size(); }
    bool has(std::size_t at, std::size_t count) const {
        // The remaining length is found by subtraction because `at + count` could wrap. With 100
        // bytes, at 98 and count 4, the test is 4 <= 2 and fails.
        return at <= bytes_.size() && count <= bytes_.size() - at;
    }
    std::uint16_t u16(std::size_t at) const {
        return has(at, 2) ? static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8)) : 0;
    }
    std::uint32_t u32(std::size_t at) const {
        return has(at, 4) ? static_cast<std::uint32_t>(u16(at) | (std::uint32_t{u16(at + 2)} << 16))
                          : 0;
    }
    view slice(std::size_t at, std::size_t count) const {
        return has(at, count) ? view(bytes_.subspan(at, count)) : view({});
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

[[noreturn]] void no_resources() {
    throw exceptions::error("There is no resource section in module");
}

// UTF-16 units as wide text.
std::wstring wide_text(const view& v, std::size_t at, std::size_t end) {
    std::wstring out;
    for (std::size_t i = at; i + 2 <= end; i += 2) {
        const std::uint32_t u = v.u16(i);
        if (u == 0) {
            break;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            out.push_back(static_cast<wchar_t>(u));
        } else {
            // With a 4-byte wchar_t a surrogate pair must become one character: D83D DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate is kept as it is.
            const std::uint32_t low = i + 4 <= end ? v.u16(i + 2) : 0;
            if (u >= 0xD800 && u <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(
                    static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
            } else {
                out.push_back(static_cast<wchar_t>(u));
            }
        }
    }
    return out;
}

// Rounds up to a multiple of 4: 30 becomes 32, and 32 stays 32.
std::size_t align4(std::size_t v) {
    return (v + 3) & ~std::size_t{3};
}

constexpr std::uint32_t kVersionType = 16;  // RT_VERSION

// One block of the version tree; offsets relative to the start of the version data, which is
// what alignment is measured from.
struct block {
    std::size_t end;  // start + its length
    std::wstring key;
    std::size_t value_start;
    std::size_t children_start;  // never past `end`
};

// A block starts with three 16-bit fields (length, value length, type), then a zero-terminated
// key. `at` must be an offset from the start of the version data, or the alignment below comes out
// wrong.
std::optional<block> read_block(const view& data, std::size_t at, std::size_t parent_end) {
    if (at > parent_end || parent_end - at < 6) {
        return std::nullopt;
    }
    const std::size_t length = data.u16(at);
    if (length < 6 || length > parent_end - at) {
        return std::nullopt;  // too short for its header, or past its parent
    }
    const std::size_t end = at + length;
    const std::size_t value_length = data.u16(at + 2);
    const std::uint16_t type = data.u16(at + 4);
    std::size_t nul = at + 6;
    while (nul + 2 <= end && data.u16(nul) != 0) {
        nul += 2;
    }
    if (nul + 2 > end) {
        return std::nullopt;  // a key without its terminator
    }
    block b;
    b.end = end;
    b.key = wide_text(data, at + 6, nul);
    // For a block at 0 with the key CompanyName, the terminator is at 6 + 22 = 28, so the value
    // starts at align4(30) = 32. The clamp covers a block that ends before its padding does.
    b.value_start = std::min(align4(nul + 2), end);
    // A nonzero type marks a text value, whose length counts UTF-16 units rather than bytes.
    const std::size_t value_bytes = type != 0 ? 2 * value_length : value_length;
    b.children_start = std::min(align4(b.value_start + value_bytes), end);
    return b;
}

// Calls `visit` for each child of `parent` until it returns a brand or a child is damaged.
template <class Visit>
std::optional<Brand> children(const view& data, const block& parent, Visit visit) {
    std::size_t at = parent.children_start;
    while (at < parent.end) {
        const std::optional<block> child = read_block(data, at, parent.end);
        if (!child) {
            break;
        }
        if (auto found = visit(*child)) {
            return found;
        }
        // Siblings start on 4-byte boundaries, but a block's length leaves out the padding after
        // it. Past the last child this may land beyond `parent.end`, which ends the loop.
        at = align4(child->end);
    }
    return std::nullopt;
}

bool same_key(const std::wstring& key, const wchar_t* wanted) {
    return nocase::compare(key.c_str(), wanted, nocase::npos, nocase::npos, nocase::npos,
                           std::locale()) == 0;
}

// The nesting is root, StringFileInfo, one table per language, then strings. A lambda that returns
// nullopt moves on to the next sibling, so a company name matching neither brand doesn't stop
// later tables from being searched.
std::optional<Brand> walk_version_data(const view& data) {
    const std::optional<block> root = read_block(data, 0, data.size());
    if (!root) {
        return std::nullopt;
    }
    return children(data, *root, [&](const block& info) -> std::optional<Brand> {
        if (!same_key(info.key, L"StringFileInfo")) {
            return std::nullopt;
        }
        return children(data, info, [&](const block& table) {
            return children(data, table, [&](const block& string) -> std::optional<Brand> {
                if (!same_key(string.key, L"CompanyName")) {
                    return std::nullopt;
                }
                // The text is read to its terminator or the block's end, so the stored value
                // length isn't relied on here.
                const std::wstring company = wide_text(data, string.value_start, string.end);
                if (nocase::find(company, L"Tarvo", std::locale()) != nocase::npos) {
                    return Brand::Tarvo;
                }
                if (nocase::find(company, L"ZEM", std::locale()) != nocase::npos) {
                    return Brand::Zem;
                }
                return std::nullopt;
            });
        });
    });
}

// The offset of directory entry `index` of the directory at `dir`, within the resources.
std::optional<std::size_t> entry(const view& resources, std::size_t dir, std::size_t index) {
    if (!resources.has(dir, 16)) {
        return std::nullopt;
    }
    // Named and numbered entries are counted separately but lie in one array of 8-byte records
    // after the 16-byte header. Index 2 of the directory at 0 is therefore at 32.
    const std::size_t count = std::size_t{resources.u16(dir + 12)} + resources.u16(dir + 14);
    const std::size_t at = dir + 16 + 8 * index;
    if (index >= count || !resources.has(at, 8)) {
        return std::nullopt;
    }
    return at;
}

}  // namespace

Brand CompanyBrandFromImage(std::span<const std::uint8_t> bytes) {
    const view image(bytes);
    if (!image.has(0, 64) || image.u16(0) != 0x5A4D) {
        no_resources();
    }
    const std::size_t nt = image.u32(0x3C);
    if (!image.has(nt, 24) || image.u32(nt) != 0x00004550) {
        no_resources();
    }
    const std::size_t optional_size = image.u16(nt + 20);
    const std::size_t optional = nt + 24;
    const std::uint16_t magic = image.u16(optional);
    if (magic != 0x20B && magic != 0x10B) {
        no_resources();
    }
    // The directory count is at 92 in PE32 and 108 in PE32+, because the latter has wider address
    // fields. The table follows it, at 96 or 112.
    const std::size_t count_at = magic == 0x20B ? 108 : 92;
    const std::size_t directories = count_at + 4;
    // The resource directory has index 2, so at least three 8-byte entries must be counted, fit
    // the declared optional header size and lie inside the image.
    if (!image.has(optional, count_at + 4) || image.u32(optional + count_at) <= 2 ||
        optional_size < directories + 3 * 8 || !image.has(optional + directories, 3 * 8)) {
        no_resources();
    }
    const std::size_t rva = image.u32(optional + directories + 2 * 8);
    const std::size_t size = image.u32(optional + directories + 2 * 8 + 4);
    if (size == 0) {
        throw exceptions::error("Resource section is empty");
    }
    // The resources as far as they lie inside the image; offsets below are relative to them,
    // except the data entry's, which is an address relative to the image.
    const view resources =
        image.slice(rva, std::min(size, rva < image.size() ? image.size() - rva : 0));
    if (!resources.has(0, 16)) {
        return Brand::Invalid;
    }
    const std::size_t root_count = std::size_t{resources.u16(12)} + resources.u16(14);
    // Type entries are tried from last to first. One that is damaged or names no brand is skipped,
    // and the search goes on.
    for (std::size_t i = root_count; i-- > 0;) {
        const auto type = entry(resources, 0, i);
        if (!type) {
            continue;  // entries past the resource data
        }
        if ((resources.u32(*type) & 0xFFFF) != kVersionType) {
            continue;
        }
        const std::uint32_t to_names = resources.u32(*type + 4);
        if ((to_names & 0x80000000u) == 0) {
            continue;
        }
        // Only the first name and, below it, the first language are followed. The high bit of an
        // entry's second field marks a subdirectory, so it must be set at these two levels and
        // clear at the language's data entry.
        const auto name = entry(resources, to_names & 0x7FFFFFFFu, 0);
        const std::uint32_t to_languages = name ? resources.u32(*name + 4) : 0;
        if (!name || (to_languages & 0x80000000u) == 0) {
            continue;
        }
        const auto language = entry(resources, to_languages & 0x7FFFFFFFu, 0);
        const std::uint32_t to_data = language ? resources.u32(*language + 4) : 0x80000000u;
        if (!language || (to_data & 0x80000000u) != 0 || !resources.has(to_data, 16)) {
            continue;
        }
        const std::size_t data_rva = resources.u32(to_data);
        const std::size_t data_size = resources.u32(to_data + 4);
        // The version data must lie inside the resource data; what runs past it is cut off.
        if (data_rva < rva || data_rva - rva >= resources.size()) {
            continue;
        }
        // Turns the image-relative address into a resource offset: with the resources at 0x5000,
        // data at 0x5060 is at 0x60.
        const std::size_t offset = data_rva - rva;
        const view data = resources.slice(offset, std::min(data_size, resources.size() - offset));
        if (auto brand = walk_version_data(data)) {
            return *brand;
        }
    }
    return Brand::Invalid;
}

}  // namespace ozm::branding
