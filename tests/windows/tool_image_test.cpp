// What the tool's executable file carries on Windows: the two connector functions in its export
// table under their plain names, and the version resource whose company names the second brand.
#include "windows_process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ozm::windows_testing {
namespace {

// The names in a PE file's export table, read from the file through bounds-checked copies.
std::set<std::string> exported_names(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    // The offset is tested first so that the subtraction cannot wrap. In a file of 100 bytes, a
    // read of 4 at offset 98 finds only 2 bytes left and throws.
    auto read = [&](std::size_t offset, void* out, std::size_t size) {
        if (offset > file.size() || file.size() - offset < size) {
            throw std::runtime_error("the file ends inside a header");
        }
        std::memcpy(out, file.data() + offset, size);
    };
    IMAGE_DOS_HEADER dos;
    read(0, &dos, sizeof dos);
    // The headers are read in their 64-bit layout, so the file must be a 64-bit image.
    IMAGE_NT_HEADERS64 nt;
    // e_lfanew is signed. A negative value turns into a huge offset in the cast, and read()
    // rejects it.
    read(static_cast<std::size_t>(dos.e_lfanew), &nt, sizeof nt);
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    // The section table follows the optional header, whose size is taken from the file header and
    // not from the structure.
    const std::size_t section_table = static_cast<std::size_t>(dos.e_lfanew) +
                                      offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                      nt.FileHeader.SizeOfOptionalHeader;
    read(section_table, sections.data(), sections.size() * sizeof(IMAGE_SECTION_HEADER));
    // Turns an address in the loaded image into a position in the file. With a section at address
    // 0x1000 whose data starts at 0x400 in the file, 0x1010 becomes 0x410. The bound is the raw
    // size, because memory beyond it has no bytes in the file.
    auto file_offset = [&](DWORD rva) -> std::size_t {
        for (const IMAGE_SECTION_HEADER& s : sections) {
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData) {
                return s.PointerToRawData + (rva - s.VirtualAddress);
            }
        }
        throw std::runtime_error("an address outside every section");
    };
    const IMAGE_DATA_DIRECTORY& directory =
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    // A zero address means that the image has no export table, which gives an empty set and not an
    // error.
    if (directory.VirtualAddress == 0) {
        return names;
    }
    IMAGE_EXPORT_DIRECTORY exports;
    read(file_offset(directory.VirtualAddress), &exports, sizeof exports);
    // Only named exports are counted here; a function exported by ordinal alone does not appear in
    // the set.
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        DWORD name_rva = 0;
        read(file_offset(exports.AddressOfNames) + i * sizeof(DWORD), &name_rva, sizeof name_rva);
        std::string name;
        // Names carry no length, so they are read byte by byte up to the NUL. A name without one
        // ends in the exception at the end of the file.
        for (std::size_t at = file_offset(name_rva);; ++at) {
            char c;
            read(at, &c, 1);
            if (c == '\0') {
                break;
            }
            name += c;
        }
        names.insert(name);
    }
    return names;
}

TEST(ToolImage, ExportsTheConnectorFunctionsUnderPlainNames) {
    const std::set<std::string> names = exported_names(tool_executable());
    // The match is exact, so a decorated name, such as one with a leading underscore, would count
    // as 0.
    EXPECT_EQ(names.count("onexit_register_connector_tarvo_2"), 1u);
    EXPECT_EQ(names.count("on_tarvo_dll_unload"), 1u);
}

std::wstring lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return std::towlower(c); });
    return text;
}

TEST(ToolImage, VersionResourceNamesTheSecondBrandsCompany) {
    const std::wstring path = tool_executable();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    // The pointers that VerQueryValueW returns below point into this buffer, so it must outlive
    // them.
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    struct translation {
        WORD language;
        WORD code_page;
    };
    translation* translations = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translations), &length));
    // The length is in bytes. One full pair is needed, since translations[0] is read next.
    ASSERT_GE(length, sizeof(translation));
    wchar_t key[64];
    // The key needs four hex digits for each half: language 0x0409 with code page 0x04b0 gives
    // "\StringFileInfo\040904b0\CompanyName".
    swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\CompanyName", translations[0].language,
             translations[0].code_page);
    wchar_t* company = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&company), &length));
    // Lower case on both sides makes the two searches independent of how the company name is
    // capitalised.
    const std::wstring text = lower(std::wstring(company));
    EXPECT_NE(text.find(L"zem"), std::wstring::npos);
    EXPECT_EQ(text.find(L"tarvo"), std::wstring::npos);
}

}  // namespace
}  // namespace ozm::windows_testing
