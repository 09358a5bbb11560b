/*
 * Walks the private anonymous mappings through /proc/PID/pagemap, which holds one 8-byte entry per
 * virtual page, and collects pages whose entry has neither the present nor the swapped bit. On
 * request it first reads a page of its own to learn the zero page's frame number, then also
 * collects pages with that frame. Neighbouring pages are merged as they are found.
 */
#include "minidump/capture/untouched_pages.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace ozm::minidump {

namespace {

constexpr std::uint64_t page = 4096;
constexpr std::uint64_t present = 1ull << 63, swapped = 1ull << 62;
constexpr std::uint64_t frame_mask = (1ull << 55) - 1;

// The frame number of the kernel's shared zero page, which backs anonymous memory that was read
// but never written; 0 when this process may not see frame numbers.
std::uint64_t zero_page_frame() {
    void* mapped = ::mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return 0;
    }
    // The volatile read makes the kernel map a page, without which the entry would show nothing
    // present. Writing instead would give a private page, not the shared zero page.
    const volatile char first = *static_cast<volatile char*>(mapped);
    (void)first;
    std::uint64_t entry = 0;
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (::pread(fd, &entry, 8,
                    static_cast<off_t>(reinterpret_cast<std::uintptr_t>(mapped) / page * 8)) != 8) {
            entry = 0;
        }
        ::close(fd);
    }
    ::munmap(mapped, page);
    return (entry & present) != 0 ? entry & frame_mask : 0;
}

}  // namespace

std::vector<address_range> untouched_pages(pid_t pid, const std::vector<mapping>& maps,
                                           zero_page zero) {
    std::vector<address_range> out;
    const std::uint64_t zero_frame = zero == zero_page::untouched ? zero_page_frame() : 0;
    const std::string path = "/proc/" + std::to_string(pid) + "/pagemap";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return out;
    }
    std::vector<std::uint64_t> entries(65536);
    for (const mapping& m : maps) {
        // A page of a file or shared mapping can have contents without being present here, so its
        // entry would not prove it untouched.
        const bool anonymous = m.path.empty() || m.path == "[heap]" || m.path == "[stack]" ||
                               m.path.rfind("[anon:", 0) == 0;
        if (!anonymous || m.shared || !m.readable) {
            continue;
        }
        for (std::uint64_t at = m.start; at < m.end;) {
            const std::uint64_t pages =
                std::min<std::uint64_t>(entries.size(), (m.end - at) / page);
            // The page at 0x7000 has its entry at byte 0x7000 / 4096 * 8 = 56. One read covers up
            // to 65536 pages, or 256 MiB.
            const ssize_t got =
                ::pread(fd, entries.data(), pages * 8, static_cast<off_t>(at / page * 8));
            if (got <= 0) {
                break;
            }
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) / 8; ++i) {
                // The kernel reports frame 0 to readers without the privilege to see frames, so a
                // zero_frame of 0 must switch this test off or every present page would match.
                const bool zero_mapped = zero_frame != 0 && (entries[i] & present) != 0 &&
                                         (entries[i] & frame_mask) == zero_frame;
                if ((entries[i] & (present | swapped)) == 0 || zero_mapped) {
                    const std::uint64_t address = at + i * page;
                    if (!out.empty() && out.back().end() == address) {
                        out.back().size += page;
                    } else {
                        out.push_back({address, page});
                    }
                }
            }
            at += static_cast<std::uint64_t>(got) / 8 * page;
        }
    }
    ::close(fd);
    return out;
}

}  // namespace ozm::minidump
