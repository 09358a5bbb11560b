// Finds a module's version image: the loaded object whose segments hold the handle's address, then
// the note named OZM among its PT_NOTE segments. Note headers are read with memcpy and every
// length is checked against its segment before it is used.
#include <platform/version_resource.h>

#include <cstring>
#include <link.h>

namespace {

// Looks up a block of version data inside a loaded module without opening its file.
// ozm_find_version_image passes a search record to dl_iterate_phdr, which calls visit for each
// object until one matches; scan_notes then records where the data lies. The caller receives a
// pointer into the module's own mapping, not a copy, so it holds while the module stays loaded.
constexpr DWORD kModuleNotFound = 126;
constexpr DWORD kResourceTypeNotFound = 1813;

struct search {
    std::uintptr_t address;  // 0: the executable
    bool module_found = false;
    const BYTE* image = nullptr;
    SIZE_T size = 0;
};

// Rounds v up to a multiple of a: 26 with 4 gives 28.
std::size_t align_up(std::size_t v, std::size_t a) {
    return (v + a - 1) / a * a;
}

void scan_notes(const dl_phdr_info* info, search& s) {
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) {
            continue;
        }
        const auto* begin = reinterpret_cast<const BYTE*>(info->dlpi_addr + ph.p_vaddr);
        const std::size_t length = ph.p_memsz;
        const std::size_t align = ph.p_align == 8 ? 8 : 4;
        std::size_t pos = 0;
        // A note header is three 32-bit words: name size, data size and type. Testing pos first
        // keeps the subtraction from wrapping.
        while (pos < length && length - pos >= 12) {
            std::uint32_t header[3];
            std::memcpy(header, begin + pos, sizeof header);
            const std::size_t name_at = pos + 12;
            if (header[0] > length - name_at || header[1] > length) {
                break;
            }
            // Padding follows both the name and the data. For a note at 0 with a 4-byte name and
            // 10 bytes of data, the data starts at 16 and the next note at 28 under 4-byte
            // alignment.
            const std::size_t desc_at = align_up(name_at + header[0], align);
            if (desc_at > length || header[1] > length - desc_at) {
                break;
            }
            const std::size_t next = align_up(desc_at + header[1], align);
            constexpr std::size_t name_size = sizeof(OZM_VERSION_NOTE_NAME);
            if (header[2] == OZM_VERSION_NOTE_TYPE && header[0] == name_size &&
                std::memcmp(begin + name_at, OZM_VERSION_NOTE_NAME, name_size) == 0) {
                s.image = begin + desc_at;
                s.size = header[1];
                return;
            }
            pos = next;
        }
    }
}

int visit(dl_phdr_info* info, size_t, void* data) {
    auto& s = *static_cast<search*>(data);
    bool holds = false;
    if (s.address == 0) {
        holds = true;  // the first object listed is the executable
    } else {
        for (ElfW(Half) i = 0; i < info->dlpi_phnum && !holds; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
            // The lower bound is tested first, so the subtraction cannot wrap.
            holds = ph.p_type == PT_LOAD && s.address >= start && s.address - start < ph.p_memsz;
        }
    }
    if (!holds) {
        return 0;
    }
    s.module_found = true;
    scan_notes(info, s);
    // A nonzero result ends the iteration, even when the module has no matching note; the caller
    // then reports 1813 and not 126.
    return 1;
}

}  // namespace

extern "C" {

BOOL WINAPI ozm_find_version_image(HMODULE module, const BYTE** image, SIZE_T* size) {
    if (image == nullptr || size == nullptr) {
        SetLastError(87);
        return FALSE;
    }
    // A NULL module becomes address 0, which selects the executable.
    search s{reinterpret_cast<std::uintptr_t>(module)};
    dl_iterate_phdr(visit, &s);
    if (!s.module_found) {
        SetLastError(kModuleNotFound);
        return FALSE;
    }
    if (s.image == nullptr) {
        SetLastError(kResourceTypeNotFound);
        return FALSE;
    }
    *image = s.image;
    *size = s.size;
    return TRUE;
}
}
