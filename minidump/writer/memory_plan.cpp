/*
 * Decides which parts of the target's memory go into the dump. plan_memory collects candidate
 * ranges from stacks, the faulting instruction and whatever the flags ask for, clips them to
 * readable mappings and merges them into the memory list. Full memory, if requested, is the
 * readable rest, so no byte is planned twice. The range helpers depend on each other's order:
 * merge_ranges returns sorted ranges with gaps between them, which is what the searches and
 * subtract_ranges rely on.
 */
#include "minidump/writer/memory_plan.h"

#include "minidump/writer/format.h"

#include <algorithm>
#include <array>

namespace ozm::minidump {

namespace {

// Mappings that may be read, sorted by address.
std::vector<const mapping*> readable_mappings(const process_snapshot& snapshot) {
    std::vector<const mapping*> out;
    for (const mapping& m : snapshot.mappings) {
        if (m.readable && !never_read(m) && m.end > m.start) {
            out.push_back(&m);
        }
    }
    std::sort(out.begin(), out.end(),
              [](const mapping* a, const mapping* b) { return a->start < b->start; });
    return out;
}

// Needs maps sorted by start. The candidate is the last mapping starting at or below the address;
// null means the address falls before the first mapping or into a gap.
const mapping* find_mapping(const std::vector<const mapping*>& maps, std::uint64_t address) {
    auto it = std::upper_bound(maps.begin(), maps.end(), address,
                               [](std::uint64_t a, const mapping* m) { return a < m->start; });
    if (it == maps.begin()) {
        return nullptr;
    }
    --it;
    return address < (*it)->end ? *it : nullptr;
}

// Keeps the parts of `ranges` that lie in readable mappings. A snapshot without mappings (a
// hand-built one) is taken as it is.
std::vector<address_range> clip(const std::vector<address_range>& ranges,
                                const std::vector<const mapping*>& maps, bool have_mappings) {
    if (!have_mappings) {
        return ranges;
    }
    std::vector<address_range> readable;
    for (const mapping* m : maps) {
        readable.push_back({m->start, m->size()});
    }
    // Merging joins neighbouring mappings, so a range that crosses from one into the next stays in
    // one piece.
    readable = merge_ranges(readable);
    std::vector<address_range> out;
    for (const address_range& r : merge_ranges(ranges)) {
        auto it =
            std::upper_bound(readable.begin(), readable.end(), r.start,
                             [](std::uint64_t a, const address_range& m) { return a < m.start; });
        // Steps back to the range starting at or before r, which may reach into it. If it ends
        // earlier, the start < end test below drops it.
        if (it != readable.begin()) {
            --it;
        }
        for (; it != readable.end() && it->start < r.end(); ++it) {
            const std::uint64_t start = std::max(it->start, r.start);
            const std::uint64_t end = std::min(it->end(), r.end());
            if (start < end) {
                out.push_back({start, end - start});
            }
        }
    }
    return out;
}

void add_window(std::vector<address_range>& out, const std::vector<const mapping*>& maps,
                std::uint64_t value, const mapping** last = nullptr) {
    // Skips small integers and values near the top of the address space, such as 0 or -1, before
    // the costlier mapping lookup.
    if (value < 0x10000 || value > ~std::uint64_t{0} - 0x10000) {
        return;
    }
    // Stack words point into a few mappings again and again; try the last one first.
    const mapping* m = last != nullptr && *last != nullptr && value >= (*last)->start &&
                               value < (*last)->end
                           ? *last
                           : find_mapping(maps, value);
    if (m == nullptr) {
        return;
    }
    // Remembered even if the mapping is read-only, so repeated pointers into code are rejected
    // without another search.
    if (last != nullptr) {
        *last = m;
    }
    // Code and constants of mapped files are in the files themselves; only data is saved.
    if (!m->writable) {
        return;
    }
    const std::uint64_t start = std::max(m->start, value - indirect_before);
    const std::uint64_t end = std::min(m->end, value + indirect_after);
    // Extends only the latest window, and only when the new one starts inside it or at its end.
    // Other overlaps are left for merge_ranges in indirect_memory.
    if (!out.empty() && start >= out.back().start && start <= out.back().end()) {
        out.back().size = std::max(out.back().end(), end) - out.back().start;  // runs of nearby words
        return;
    }
    out.push_back({start, end - start});
}

void add_registers(std::vector<address_range>& out, const std::vector<const mapping*>& maps,
                   const cpu_context& c) {
    for (std::uint64_t v : {c.rax, c.rbx, c.rcx, c.rdx, c.rsi, c.rdi, c.rbp, c.r8, c.r9, c.r10,
                            c.r11, c.r12, c.r13, c.r14, c.r15}) {
        add_window(out, maps, v);
    }
}

// Windows around the targets of every pointer-sized word on the saved stacks, within budget.
std::vector<address_range> indirect_memory(const process_snapshot& snapshot,
                                           const std::vector<const mapping*>& maps,
                                           memory_reader& memory) {
    std::vector<address_range> windows;
    if (snapshot.exception) {
        add_registers(windows, maps, snapshot.exception->context);
    }
    // Allows about four times the budget in full windows, because overlapping ones shrink when
    // merged. This bounds the vector while stacks are scanned; the budget itself is applied after
    // the merge.
    constexpr std::size_t max_windows = 4 * indirect_budget / (indirect_before + indirect_after);
    std::array<std::uint64_t, 4096> words;
    const mapping* last = nullptr;
    for (const thread_snapshot& t : snapshot.threads) {
        // Pointers are looked for at 8-byte aligned addresses, so an uneven start is rounded up:
        // 0x1003 becomes 0x1008.
        const std::uint64_t first = (t.stack.start + 7) & ~std::uint64_t{7};
        for (std::uint64_t at = first; at + 8 <= t.stack.end(); at += sizeof(words)) {
            const std::size_t want =
                std::min<std::uint64_t>(sizeof(words), (t.stack.end() - at) & ~std::uint64_t{7});
            const std::size_t got =
                memory.read(at, std::as_writable_bytes(std::span(words)).first(want));
            for (std::size_t i = 0; i < got / 8 && windows.size() < max_windows; ++i) {
                // Words that point into the stack itself (frame links, locals) are saved already.
                if (!t.stack.contains(words[i])) {
                    add_window(windows, maps, words[i], &last);
                }
            }
            // A short read ends the scan of this stack; the words read before it have been used.
            if (got < want) {
                break;
            }
        }
    }
    windows = merge_ranges(std::move(windows));
    std::uint64_t total = 0;
    std::size_t keep = 0;
    // Windows are sorted by address here, so the budget keeps the lowest ones and stops at the
    // first that does not fit, even if a later one would.
    while (keep < windows.size() && total + windows[keep].size <= indirect_budget) {
        total += windows[keep++].size;
    }
    windows.resize(keep);
    return windows;
}

}  // namespace

// rfind(text, 0) == 0 tests for a prefix. Device mappings are excluded because reading them may
// reach a driver; /dev/zero and /dev/shm/ hold ordinary memory and stay readable.
bool never_read(const mapping& m) {
    return m.path.rfind("[vvar", 0) == 0 || m.path == "[vsyscall]" ||
           (m.path.rfind("/dev/", 0) == 0 && m.path.rfind("/dev/zero", 0) != 0 &&
            m.path.rfind("/dev/shm/", 0) != 0);
}

std::vector<address_range> merge_ranges(std::vector<address_range> ranges) {
    std::erase_if(ranges, [](const address_range& r) { return r.size == 0; });
    std::sort(ranges.begin(), ranges.end(),
              [](const address_range& a, const address_range& b) { return a.start < b.start; });
    std::vector<address_range> out;
    for (const address_range& r : ranges) {
        // The <= also joins ranges that merely touch: 0x1000 to 0x2000 and 0x2000 to 0x2800 become
        // one of size 0x1800. The max keeps the longer end when one range lies inside the other.
        if (!out.empty() && r.start <= out.back().end()) {
            const std::uint64_t end = std::max(out.back().end(), r.end());
            out.back().size = end - out.back().start;
        } else {
            out.push_back(r);
        }
    }
    return out;
}

// Both inputs must be sorted and free of overlaps. Cutting 0x2000 to 0x3000 out of 0x1000 to
// 0x5000 leaves 0x1000 to 0x2000 and 0x3000 to 0x5000.
std::vector<address_range> subtract_ranges(const std::vector<address_range>& ranges,
                                           const std::vector<address_range>& holes) {
    std::vector<address_range> out;
    std::size_t h = 0;
    for (const address_range& r : ranges) {
        std::uint64_t start = r.start;
        // Holes that end before this range cannot matter to later ones, so h never moves back.
        while (h < holes.size() && holes[h].end() <= start) {
            ++h;
        }
        // Scans with its own index, because a hole reaching past this range may also cut the next
        // one.
        for (std::size_t k = h; k < holes.size() && holes[k].start < r.end(); ++k) {
            if (holes[k].start > start) {
                out.push_back({start, holes[k].start - start});
            }
            start = std::max(start, holes[k].end());
        }
        if (start < r.end()) {
            out.push_back({start, r.end() - start});
        }
    }
    return out;
}

memory_plan plan_memory(const process_snapshot& snapshot, std::uint32_t flags,
                        memory_reader& memory) {
    const auto maps = readable_mappings(snapshot);
    const bool have_mappings = !snapshot.mappings.empty();
    std::vector<address_range> list;
    for (const thread_snapshot& t : snapshot.threads) {
        list.push_back(t.stack);
    }
    if (snapshot.exception) {
        const std::uint64_t ip = snapshot.exception->context.rip;
        // Takes 128 bytes on each side of the instruction pointer: 0x401050 gives 0x400fd0 to
        // 0x4010d0. Near address zero the start is held at 0 so the subtraction cannot wrap.
        const std::uint64_t start = ip >= 128 ? ip - 128 : 0;
        list.push_back({start, 256});
    }
    if (flags & format::with_data_segs) {
        for (const module_snapshot& m : snapshot.modules) {
            list.insert(list.end(), m.data.begin(), m.data.end());
        }
    }
    if (flags & format::with_process_thread_data) {
        list.insert(list.end(), snapshot.extra_memory.begin(), snapshot.extra_memory.end());
    }
    if (flags & format::with_indirectly_referenced_memory) {
        // This step reads target memory during planning; the other steps work from the snapshot
        // alone.
        const auto windows = indirect_memory(snapshot, maps, memory);
        list.insert(list.end(), windows.begin(), windows.end());
    }
    memory_plan plan;
    // Each memory list entry has a 32-bit size.
    constexpr std::uint64_t max_entry = 1u << 30;
    for (const address_range& r : merge_ranges(clip(list, maps, have_mappings))) {
        // Splits long ranges into pieces of at most 1 GiB: 2.5 GiB becomes entries of 1, 1 and 0.5
        // GiB.
        for (std::uint64_t at = r.start; at < r.end(); at += max_entry) {
            plan.list.push_back({at, std::min(max_entry, r.end() - at)});
        }
    }
    if (flags & format::with_full_memory) {
        std::vector<address_range> all;
        for (const mapping* m : maps) {
            all.push_back({m->start, m->size()});
        }
        // The untouched ranges are taken out of full memory here, but a part of them that the
        // memory list selected stays in that list.
        all = subtract_ranges(merge_ranges(all), merge_ranges(snapshot.untouched));
        // plan.list can serve as the holes as it stands: it is sorted, and its split pieces touch
        // without overlapping.
        plan.full = subtract_ranges(all, plan.list);
    }
    return plan;
}

}  // namespace ozm::minidump
