/*
 * Groups a process's mappings into loaded ELF modules and reads each one's build id from memory.
 * `find_modules` walks the mappings in order, opens a module at an ELF header, extends it over the
 * mappings that belong to it and then calls `read_build_id`. That function goes from the ELF
 * header to the program headers to the note segments, whose bytes `notes_build_id` searches. The
 * grouping relies on the mappings being sorted by address.
 */
#include "minidump/capture/elf_modules.h"

#include <algorithm>
#include <cstring>
#include <elf.h>

namespace ozm::minidump {

namespace {

bool is_elf(memory_reader& memory, std::uint64_t base) {
    Elf64_Ehdr header{};
    return read_value(memory, base, header) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64;
}

bool same_file(const mapping& a, const mapping& b) {
    return a.inode == b.inode && a.device == b.device && a.path == b.path;
}

// A note is a 12-byte header, a name and a description, the latter two each padded to 4 bytes.
// With a name of 4 and a description of 20 at offset 0, the name starts at 12, the description at
// 16 and the next note at 36.
std::vector<std::uint8_t> notes_build_id(const std::vector<std::byte>& notes) {
    std::size_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
        Elf64_Nhdr note{};
        std::memcpy(&note, notes.data() + at, sizeof(note));
        const std::size_t name_at = at + sizeof(note);
        const std::size_t desc_at = name_at + ((note.n_namesz + 3) & ~3u);
        const std::size_t next = desc_at + ((note.n_descsz + 3) & ~3u);
        if (next > notes.size() || next <= at) {
            break;
        }
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
            std::memcmp(notes.data() + name_at, "GNU", 4) == 0) {
            std::vector<std::uint8_t> id(note.n_descsz);
            std::memcpy(id.data(), notes.data() + desc_at, note.n_descsz);
            return id;
        }
        at = next;
    }
    return {};
}

}  // namespace

std::vector<std::uint8_t> read_build_id(memory_reader& memory, std::uint64_t base) {
    Elf64_Ehdr header{};
    // The entry size must match because the table is read straight into an array of `Elf64_Phdr`.
    // The limit of 256 entries bounds the allocation that a damaged header could ask for.
    if (!read_value(memory, base, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > 256) {
        return {};
    }
    std::vector<Elf64_Phdr> phdrs(header.e_phnum);
    const std::size_t bytes = phdrs.size() * sizeof(Elf64_Phdr);
    if (memory.read(base + header.e_phoff, std::as_writable_bytes(std::span(phdrs))) != bytes) {
        return {};
    }
    // All ones stands for "no PT_LOAD seen"; an image without one has no address to measure from
    // and gets no build id.
    std::uint64_t lowest = ~std::uint64_t{0};
    for (const Elf64_Phdr& p : phdrs) {
        if (p.p_type == PT_LOAD) {
            lowest = std::min<std::uint64_t>(lowest, p.p_vaddr & ~std::uint64_t{0xfff});
        }
    }
    if (lowest == ~std::uint64_t{0}) {
        return {};
    }
    // The bias turns addresses in the file into addresses in the process. A fixed image linked and
    // loaded at 0x400000 has bias 0; a shared object linked at 0 has its base as bias.
    const std::uint64_t bias = base - lowest;
    for (const Elf64_Phdr& p : phdrs) {
        // Segments of no size or above 64 KiB are skipped, and an unreadable one does not end the
        // search, since a later note segment may hold the id.
        if (p.p_type != PT_NOTE || p.p_memsz == 0 || p.p_memsz > 65536) {
            continue;
        }
        std::vector<std::byte> notes(p.p_memsz);
        if (memory.read(bias + p.p_vaddr, notes) != notes.size()) {
            continue;
        }
        auto id = notes_build_id(notes);
        if (!id.empty()) {
            return id;
        }
    }
    return {};
}

std::vector<module_snapshot> find_modules(const std::vector<mapping>& maps, memory_reader& memory,
                                          const std::string& executable) {
    std::vector<module_snapshot> modules;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const mapping& first = maps[i];
        const bool vdso = first.path == "[vdso]";
        // Bracketed names such as "[heap]" are no files, the vdso excepted. `is_elf` comes last
        // because it reads the target's memory.
        if (first.offset != 0 || first.path.empty() || (first.path[0] == '[' && !vdso) ||
            !first.readable || !is_elf(memory, first.start)) {
            continue;
        }
        module_snapshot m;
        m.path = vdso ? "linux-vdso.so.1" : first.path;
        m.base = first.start;
        std::uint64_t end = first.end;
        bool executable_part = first.executable;
        if (first.writable) {
            m.data.push_back({first.start, first.size()});
        }
        std::size_t j = i + 1;
        for (; !vdso && j < maps.size(); ++j) {
            const mapping& next = maps[j];
            // Another offset-0 mapping of the same file ends this module, so a second load of the
            // file becomes a module of its own.
            if (same_file(first, next) && next.offset != 0) {
                // An anonymous mapping is taken only if it touches the current end and directly
                // follows a writable mapping of the file. A second anonymous mapping behind it
                // therefore fails the test and ends the module.
                executable_part = executable_part || next.executable;
            } else if (next.path.empty() && next.start == end && next.writable &&
                       maps[j - 1].writable && same_file(first, maps[j - 1])) {
                // The anonymous .bss that follows the file's writable data.
            } else {
                break;
            }
            if (next.writable) {
                m.data.push_back({next.start, next.size()});
            }
            end = next.end;
        }
        if (!executable_part && !vdso) {
            // `i` has not moved past the group, so the outer loop looks at its other mappings one
            // by one.
            continue;  // a file mapped for reading, not loaded code
        }
        // The size spans from base to the last end, gaps included: mappings 0x1000-0x2000 and
        // 0x3000-0x5000 give 0x4000.
        m.size = end - m.base;
        m.build_id = read_build_id(memory, m.base);
        modules.push_back(std::move(m));
        // The loop's increment then lands on `j`, the first mapping outside this module.
        i = j - 1;
    }
    // Stable, so the other modules keep their mapping order; if no path equals `executable`,
    // nothing moves.
    std::stable_partition(modules.begin(), modules.end(),
                          [&](const module_snapshot& m) { return m.path == executable; });
    return modules;
}

}  // namespace ozm::minidump
