// Finds the loaded ELF objects among a process's mappings and reads their build ids from the
// target's memory. A module starts at a file's offset-0 mapping that holds an ELF header and
// runs over the following mappings of the same file (and the anonymous .bss right after them);
// a file merely mapped for reading (no executable part) is not a module. The vdso is one too,
// named "linux-vdso.so.1". The main executable comes first.
//
//   auto modules = find_modules(maps, memory, "/usr/bin/prog");
#pragma once

#include "minidump/snapshot/memory_reader.h"
#include "minidump/snapshot/process_snapshot.h"

#include <string>
#include <vector>

namespace ozm::minidump {

std::vector<module_snapshot> find_modules(const std::vector<mapping>& maps, memory_reader& memory,
                                          const std::string& executable);

// The NT_GNU_BUILD_ID note of the ELF image at `base`; empty when it has none or is unreadable.
std::vector<std::uint8_t> read_build_id(memory_reader& memory, std::uint64_t base);

}  // namespace ozm::minidump
