// Version resource building: the description reader, the tree serialiser and the PE shell.
#include "version_image.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace ozm::version {
namespace {

// Adding 3 and clearing the two low bits rounds up to a multiple of four: 38 becomes 40, and 40
// stays 40.
std::size_t align4(std::size_t v) {
    return (v + 3) & ~std::size_t{3};
}

// Little-endian store of the low 16 bits; higher bits are dropped. The vector must already reach
// at + 2 bytes, since indexing neither grows nor checks it.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    put16(out, at, v & 0xFFFF);
    put16(out, at + 2, v >> 16);
}

// Narrows the view without copying, so the result lives as long as the caller's text. Dropping
// '\r' at the end lets CRLF input parse, since lines are split at '\n' alone.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

[[noreturn]] void bad_line(std::size_t line, const std::string& why) {
    throw std::runtime_error("version description line " + std::to_string(line) + ": " + why);
}

// The whole view must be consumed, so "12a", an empty value and anything beyond 32 bits all raise.
// A "0x" prefix is honoured in base 10 calls only: with base 16, "0x10" stops at the 'x' and is
// rejected.
std::uint32_t number(std::string_view v, std::size_t line, int base = 10) {
    if (base == 10 && v.starts_with("0x")) {
        v.remove_prefix(2);
        base = 16;
    }
    std::uint32_t out = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out, base);
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) {
        bad_line(line, "not a number: " + std::string(v));
    }
    return out;
}

// Three parts are cut off at a dot and the fourth is whatever remains, so "1.2.3.4.5" fails in
// number() on "4.5".
std::array<std::uint16_t, 4> four_part(std::string_view v, std::size_t line) {
    std::array<std::uint16_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t dot = v.find('.');
        const std::string_view part = i == 3 ? v : v.substr(0, dot);
        if (i < 3 && dot == std::string_view::npos) {
            bad_line(line, "a version needs four parts a.b.c.d");
        }
        const std::uint32_t n = number(part, line);
        if (n > 0xFFFF) {
            bad_line(line, "a version part above 65535");
        }
        out[i] = static_cast<std::uint16_t>(n);
        if (i < 3)
            v.remove_prefix(dot + 1);
    }
    return out;
}

// Low byte first and no terminator; string_block and serialize append the two zero bytes
// themselves.
std::vector<std::uint8_t> text_bytes(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    for (const char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

}  // namespace

// The lead byte selects the sequence length, and each branch first checks that enough bytes
// remain, so a sequence cut short is not read past the end. Example: E2 82 AC gives 0x2000 + 0x80
// + 0x2C = 0x20AC.
std::u16string utf16_from_utf8(std::string_view in) {
    std::u16string out;
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        std::uint32_t cp = b;
        std::size_t n = 1;
        if (b >= 0xF0 && in.size() - i >= 4) {
            cp = ((b & 0x07u) << 18) | ((in[i + 1] & 0x3Fu) << 12) | ((in[i + 2] & 0x3Fu) << 6) |
                 (in[i + 3] & 0x3Fu);
            n = 4;
        } else if (b >= 0xE0 && in.size() - i >= 3) {
            cp = ((b & 0x0Fu) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu);
            n = 3;
        } else if (b >= 0xC0 && in.size() - i >= 2) {
            cp = ((b & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
            n = 2;
        }
        // Code points beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // whose upper bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

// Fields that do not appear keep the struct's defaults. A repeated fixed field overwrites the
// earlier value, while a repeated string name is appended as another entry.
version_description parse_version_description(std::string_view text) {
    version_description d;
    std::size_t line_no = 0;
    while (!text.empty()) {
        ++line_no;
        const std::size_t nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        // A last line without a newline consumes everything left, which is what ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first '=' splits the line, so "A=b=c" yields the value "b=c". An empty value is
        // accepted for strings, an empty name is not.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            bad_line(line_no, "expected Name=Value");
        }
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (name == "FILEVERSION") {
            d.file_version = four_part(value, line_no);
        } else if (name == "PRODUCTVERSION") {
            d.product_version = four_part(value, line_no);
        } else if (name == "FILETYPE") {
            d.file_type = number(value, line_no);
        } else if (name == "FILEFLAGS") {
            d.file_flags = number(value, line_no);
        } else if (name == "FILEOS") {
            d.file_os = number(value, line_no);
        } else if (name == "LANGUAGE" || name == "CODEPAGE") {
            // Four hex digits cannot exceed 0xFFFF, so the narrowing below loses nothing.
            if (value.size() != 4) {
                bad_line(line_no, std::string(name) + " needs four hex digits");
            }
            const auto n = static_cast<std::uint16_t>(number(value, line_no, 16));
            (name == "LANGUAGE" ? d.language : d.code_page) = n;
        } else {
            // A name without any lower-case ASCII letter is taken for a mistyped fixed field and
            // rejected, instead of silently becoming a string. A string name therefore needs at
            // least one such letter.
            bool upper = true;
            for (const char c : name)
                upper = upper && !(c >= 'a' && c <= 'z');
            if (upper) {
                bad_line(line_no, "unknown fixed field " + std::string(name));
            }
            d.strings.emplace_back(utf16_from_utf8(name), utf16_from_utf8(value));
        }
    }
    return d;
}

// The value "Acme" is stored as ten bytes, with a value_length of 5 characters.
version_block string_block(std::u16string key, std::u16string value) {
    version_block b;
    b.key = std::move(key);
    b.type = 1;
    b.value = text_bytes(value);
    b.value.push_back(0);
    b.value.push_back(0);
    b.value_length = static_cast<std::uint16_t>(value.size() + 1);
    return b;
}

// The six header bytes are reserved first and filled last, because the total length is known only
// once the children are in. Padding is computed from the node's own start, which holds in the
// finished tree because the parent aligns each child. Example: the key "Translation" ends at 6 +
// 22 + 2 = 30, is padded to 32, and its 4-byte value makes the length 36.
std::vector<std::uint8_t> serialize(const version_block& block) {
    std::vector<std::uint8_t> out(6);
    const auto key = text_bytes(block.key);
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
    out.push_back(0);
    out.resize(align4(out.size()));
    out.insert(out.end(), block.value.begin(), block.value.end());
    for (const auto& child : block.children) {
        // Padding between children counts in the parent's length; none is added after the last
        // child.
        out.resize(align4(out.size()));
        const auto bytes = serialize(child);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // The length field has 16 bits, so this must come before put16, which would drop the excess.
    // Recursion applies the check to every node.
    if (out.size() > 0xFFFF) {
        throw std::length_error("version block longer than 65535 bytes");
    }
    put16(out, 0, static_cast<std::uint32_t>(out.size()));
    put16(out, 2, block.value_length);
    put16(out, 4, block.type);
    return out;
}

version_block version_tree(const version_description& d) {
    version_block root;
    root.key = u"VS_VERSION_INFO";
    root.type = 0;
    root.value.assign(52, 0);
    root.value_length = 52;
    put32(root.value, 0, 0xFEEF04BD);
    put32(root.value, 4, 0x00010000);
    put32(root.value, 8, (std::uint32_t{d.file_version[0]} << 16) | d.file_version[1]);
    put32(root.value, 12, (std::uint32_t{d.file_version[2]} << 16) | d.file_version[3]);
    put32(root.value, 16, (std::uint32_t{d.product_version[0]} << 16) | d.product_version[1]);
    put32(root.value, 20, (std::uint32_t{d.product_version[2]} << 16) | d.product_version[3]);
    put32(root.value, 24, 0x3F);
    put32(root.value, 28, d.file_flags);
    put32(root.value, 32, d.file_os);
    put32(root.value, 36, d.file_type);

    static constexpr char16_t hex[] = u"0123456789abcdef";
    std::u16string table_key;
    // Writes the digits from the highest down, language first: 0x0409 and 0x04b0 give the key
    // "040904b0".
    for (const std::uint16_t part : {d.language, d.code_page}) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            table_key.push_back(hex[(part >> shift) & 0xF]);
        }
    }
    version_block table{table_key, 1, {}, 0, {}};
    for (const auto& [name, value] : d.strings) {
        table.children.push_back(string_block(name, value));
    }
    root.children.push_back({u"StringFileInfo", 1, {}, 0, {std::move(table)}});

    // Readers use this pair to find the string table, so it has to name the same language and code
    // page as table_key; both come from d.
    version_block translation{u"Translation", 0, std::vector<std::uint8_t>(4), 4, {}};
    put16(translation.value, 0, d.language);
    put16(translation.value, 2, d.code_page);
    root.children.push_back({u"VarFileInfo", 1, {}, 0, {std::move(translation)}});
    return root;
}

std::vector<std::uint8_t> build_version_info(const version_description& d) {
    return serialize(version_tree(d));
}

// The buffer starts zeroed, so header fields not set below are 0. Headers fill the first 0x200
// bytes and the resource section follows.
std::vector<std::uint8_t> build_pe_image(std::span<const std::uint8_t> info,
                                         std::uint16_t language) {
    constexpr std::size_t alignment = 0x200;  // file and section alignment, so offsets equal RVAs
    constexpr std::size_t rsrc = image_resource_rva;
    // The tree in front of the version data takes 0x58 bytes, matching image_version_offset. With
    // 0x300 bytes of info, rsrc_size is 0x358 and the end at 0x558 rounds up to an image of 0x600.
    const std::size_t rsrc_size = 0x58 + info.size();
    const std::size_t image_size = (rsrc + rsrc_size + alignment - 1) / alignment * alignment;
    std::vector<std::uint8_t> out(image_size, 0);

    put16(out, 0x00, 0x5A4D);      // "MZ"
    put32(out, 0x3C, 0x40);        // e_lfanew
    put32(out, 0x40, 0x00004550);  // "PE\0\0"
    // File header.
    put16(out, 0x44, 0x8664);  // x86-64
    put16(out, 0x46, 1);       // one section
    // 112 fixed bytes plus 16 directories of 8 bytes make 0xF0, which puts the section header at
    // 0x58 + 0xF0 = 0x148.
    put16(out, 0x54, 0xF0);    // size of the optional header
    put16(out, 0x56, 0x2022);  // executable image, large-address aware, library
    // Optional header (PE32+), at 0x58.
    constexpr std::size_t opt = 0x58;
    put16(out, opt + 0, 0x20B);
    put32(out, opt + 32, alignment);                               // SectionAlignment
    put32(out, opt + 36, alignment);                               // FileAlignment
    put16(out, opt + 48, 6);                                       // MajorSubsystemVersion
    put32(out, opt + 56, static_cast<std::uint32_t>(image_size));  // SizeOfImage
    put32(out, opt + 60, alignment);                               // SizeOfHeaders
    put16(out, opt + 68, 3);                                       // console subsystem
    put32(out, opt + 108, 16);                                     // NumberOfRvaAndSizes
    put32(out, opt + 112 + 2 * 8, rsrc);  // DataDirectory[2]: the resources
    put32(out, opt + 112 + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc_size));
    // Section header ".rsrc", at 0x148.
    constexpr std::size_t sec = 0x148;
    std::memcpy(out.data() + sec, ".rsrc", 5);
    put32(out, sec + 0x08, static_cast<std::uint32_t>(rsrc_size));
    put32(out, sec + 0x0C, rsrc);
    // The raw size includes the padding to the alignment, whereas the virtual size above is exact:
    // 0x400 against 0x358 in the case of 0x300 bytes of info.
    put32(out, sec + 0x10, static_cast<std::uint32_t>(image_size - rsrc));
    put32(out, sec + 0x14, rsrc);
    put32(out, sec + 0x24, 0x40000040);
    // Resource tree: type 16 -> name 1 -> one language -> data entry -> the version data.
    put16(out, rsrc + 0x0E, 1);
    put32(out, rsrc + 0x10, 16);
    // The high bit says that the entry leads to another directory; the rest is an offset from the
    // section start. The language entry leaves the bit clear, since 0x48 is a data entry.
    put32(out, rsrc + 0x14, 0x80000018);
    put16(out, rsrc + 0x18 + 0x0E, 1);
    put32(out, rsrc + 0x28, 1);
    put32(out, rsrc + 0x2C, 0x80000030);
    put16(out, rsrc + 0x30 + 0x0E, 1);
    put32(out, rsrc + 0x40, language);
    put32(out, rsrc + 0x44, 0x48);
    put32(out, rsrc + 0x48, static_cast<std::uint32_t>(image_version_offset));  // an RVA
    put32(out, rsrc + 0x4C, static_cast<std::uint32_t>(info.size()));
    std::memcpy(out.data() + image_version_offset, info.data(), info.size());
    return out;
}

}  // namespace ozm::version
