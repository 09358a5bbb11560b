// Decides which memory of the target goes into a dump, from the snapshot and the content flags:
// the memory list (stacks, the window around the faulting instruction, module data, thread
// control blocks, memory that stack words point into) and, for full-memory dumps, the rest of
// every readable mapping. Ranges are sorted, merged and disjoint; the full-memory ranges leave
// out what the memory list already holds, so readers never see the same address twice.
#pragma once

#include "minidump/snapshot/memory_reader.h"
#include "minidump/snapshot/process_snapshot.h"

#include <cstdint>
#include <vector>

namespace ozm::minidump {

struct memory_plan {
    std::vector<address_range> list;
    std::vector<address_range> full;
};

// Bytes saved around an address that a stack word points to: 128 before, 384 after.
inline constexpr std::uint64_t indirect_before = 128;
inline constexpr std::uint64_t indirect_after = 384;
// At most this much indirectly referenced memory is saved in all.
inline constexpr std::uint64_t indirect_budget = 8u << 20;

memory_plan plan_memory(const process_snapshot& snapshot, std::uint32_t flags,
                        memory_reader& memory);

// Sorts and merges overlapping or touching ranges; drops empty ones.
std::vector<address_range> merge_ranges(std::vector<address_range> ranges);
// `ranges` minus `holes`; both sorted and disjoint.
std::vector<address_range> subtract_ranges(const std::vector<address_range>& ranges,
                                           const std::vector<address_range>& holes);
// True for mappings whose memory is never read: the kernel's [vvar] pages, [vsyscall], devices.
bool never_read(const mapping& m);

}  // namespace ozm::minidump
