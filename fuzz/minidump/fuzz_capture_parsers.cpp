// Fuzzes what the capture stage parses from a target: /proc maps, stat and status texts, the
// exception record behind a pointer, and ELF headers and notes in target memory. The input's
// first half is the text, the second half the target's memory at 0x10000.
#include <minidump/capture/elf_modules.h>
#include <minidump/capture/exception_reader.h>
#include <minidump/capture/proc_files.h>
#include <minidump/capture/proc_maps.h>
#include <minidump/snapshot/fake_memory.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ozm::minidump;
    const std::size_t half = size / 2;
    const std::string_view text(reinterpret_cast<const char*>(data), half);
    auto maps = parse_maps(text);
    (void)proc::split_stat(text);
    (void)proc::status_value(text, "TracerPid");

    fake_memory memory;
    std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(data + half),
                                 reinterpret_cast<const std::byte*>(data + size));
    memory.add(0x10000, std::move(bytes));
    (void)read_build_id(memory, 0x10000);
    mapping m;
    m.start = 0x10000;
    m.end = 0x10000 + (size - half);
    m.readable = m.executable = true;
    m.path = "/fuzz.so";
    maps.push_back(m);
    (void)find_modules(maps, memory, "/fuzz.so");
    exception_snapshot e;
    (void)read_exception(memory, 0x10000, 1, e);
    return 0;
}
