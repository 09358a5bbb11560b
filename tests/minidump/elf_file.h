// Reads an ELF file's GNU build id from its section headers (the .note.gnu.build-id section),
// independently of the writer, which reads program headers from process memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ozm::minidump::test {

inline std::vector<std::uint8_t> file_build_id(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> f((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    Elf64_Ehdr eh{};
    if (f.size() < sizeof(eh)) {
        return {};
    }
    std::memcpy(&eh, f.data(), sizeof(eh));
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh{};
        const std::size_t at = eh.e_shoff + static_cast<std::size_t>(i) * sizeof(sh);
        if (at + sizeof(sh) > f.size()) {
            return {};
        }
        std::memcpy(&sh, f.data() + at, sizeof(sh));
        if (sh.sh_type != SHT_NOTE || sh.sh_offset + sh.sh_size > f.size()) {
            continue;
        }
        Elf64_Nhdr nh{};
        std::memcpy(&nh, f.data() + sh.sh_offset, sizeof(nh));
        if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4) {
            const char* desc = f.data() + sh.sh_offset + sizeof(nh) + 4;
            return std::vector<std::uint8_t>(desc, desc + nh.n_descsz);
        }
    }
    return {};
}

}  // namespace ozm::minidump::test
