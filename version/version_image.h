// Builds version resources in the layout Windows resource compilers write: the VS_VERSIONINFO tree
// from a version description, and a small PE-shaped image (DOS header, PE32+ headers, one .rsrc
// section with the type 16 / name 1 / one language resource tree) that holds it, laid out so that
// file offsets equal RVAs and the image can be walked in place. The build generates each module's
// image with it; tests use it to craft images, valid and damaged.
//
//   auto description = ozm::version::parse_version_description(text);   // throws on bad lines
//   auto image = ozm::version::build_pe_image(ozm::version::build_version_info(description),
//                                            description.language);
//
// The description format (one file feeds this generator and the Windows resource script):
//   # comment lines start with '#'; blank lines are ignored
//   FILEVERSION=1.2.3.4       upper-case names are the fixed fields: FILEVERSION, PRODUCTVERSION,
//   PRODUCTVERSION=1.2.3.4    FILETYPE (1 application, 2 library), FILEFLAGS, FILEOS (numbers,
//   LANGUAGE=0409             0x for hex), LANGUAGE and CODEPAGE (four hex digits each)
//   CODEPAGE=04b0
//   CompanyName=Acme          every other name is a string of the string table, in file order;
//   ProductName=Widget        the value is the rest of the line, UTF-8, taken as written
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ozm::version {

struct version_description {
    std::array<std::uint16_t, 4> file_version{};
    std::array<std::uint16_t, 4> product_version{};
    std::uint32_t file_type = 1;
    std::uint32_t file_flags = 0;
    std::uint32_t file_os = 0x00040004;
    std::uint16_t language = 0x0409;
    std::uint16_t code_page = 0x04b0;
    std::vector<std::pair<std::u16string, std::u16string>> strings;  // name, value
};

// Reads the description format above; throws std::runtime_error naming the line on bad input.
version_description parse_version_description(std::string_view text);

// One node of the version tree: header, key, value, children.
struct version_block {
    std::u16string key;
    std::uint16_t type = 1;           // 1 text, 0 binary
    std::vector<std::uint8_t> value;  // bytes as stored
    std::uint16_t value_length = 0;   // as stored: characters for text, bytes for binary
    std::vector<version_block> children;
};

// A String node: the text and its terminator, value_length counting the terminator.
version_block string_block(std::u16string key, std::u16string value);

// The bytes of a node and its children, each child starting 4-aligned; lengths computed.
std::vector<std::uint8_t> serialize(const version_block& block);

// The VS_VERSIONINFO tree of a description, with StringFileInfo and VarFileInfo.
version_block version_tree(const version_description& description);
std::vector<std::uint8_t> build_version_info(const version_description& description);

// A PE-shaped image holding `version_info` as the resource of type 16, name 1, language
// `language`. Its size is a multiple of 8.
std::vector<std::uint8_t> build_pe_image(std::span<const std::uint8_t> version_info,
                                         std::uint16_t language);

// Offsets inside the images build_pe_image makes, for tests that damage one field.
inline constexpr std::size_t image_resource_rva = 0x200;
inline constexpr std::size_t image_version_offset = image_resource_rva + 0x58;

std::u16string utf16_from_utf8(std::string_view text);

}  // namespace ozm::version
