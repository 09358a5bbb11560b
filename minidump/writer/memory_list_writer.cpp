/*
 * Plans and writes the two memory streams and copies target memory into the output. For each list,
 * layout() reserves the descriptor table, place_bytes() then assigns file positions to the bytes,
 * and write() fills the table from those positions, so the calls must come in that order. The
 * ranges must not change in between, and their bytes have to be written in the same order, because
 * the positions are running sums of the sizes.
 */
#include "minidump/writer/memory_list_writer.h"

#include <algorithm>

namespace ozm::minidump {

status copy_memory(memory_reader& memory, const address_range& range, output& out,
                   std::vector<std::byte>& buffer) {
    constexpr std::uint64_t page = 4096;
    std::uint64_t at = range.start;
    while (at < range.end()) {
        // The buffer's size sets the chunk size. It must not be empty, or the loop would ask for
        // nothing and never advance.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), range.end() - at));
        std::span<std::byte> chunk(buffer.data(), want);
        std::size_t got = memory.read(at, chunk);
        // Checked before the short read is handled, so that an exited target is reported as a
        // failure and not saved as zeros.
        if (memory.gone()) {
            return status(failure::process_gone, 0, "the process exited while it was dumped");
        }
        if (got < want) {
            // Zero from the first unreadable byte to the end of its page, then go on after it.
            const std::uint64_t bad = at + got;
            const std::uint64_t resume = std::min(range.end(), (bad / page + 1) * page);
            const std::size_t zeros = static_cast<std::size_t>(resume - bad);
            std::fill_n(chunk.begin() + static_cast<std::ptrdiff_t>(got), zeros, std::byte{0});
            got += zeros;
        }
        if (!out.write(chunk.first(got))) {
            return status(failure::write_failed, out.error(), "the dump file could not be written");
        }
        // Moves on even when nothing could be read, because the zeros reach the next page boundary
        // or the end of the range.
        at += got;
    }
    return {};
}

void memory_list_writer::layout(layout_pass& layout) {
    // The 4 is the entry count in front of the descriptors: three ranges need 4 + 3 * 16 = 52
    // bytes.
    location_.data_size =
        static_cast<std::uint32_t>(4 + ranges_.size() * sizeof(format::memory_descriptor));
    location_.rva = layout.allocate(location_.data_size, 8);
}

std::uint64_t memory_list_writer::place_bytes(std::uint64_t cursor) {
    offsets_.clear();
    for (const address_range& r : ranges_) {
        offsets_.push_back(cursor);
        cursor += r.size;
    }
    return cursor;
}

// Needs ranges_ sorted by start and without overlaps, and place_bytes() done. The binary search
// finds the first range starting after the request, so the one before it is the only candidate. A
// request for 0x1100 in a range saved from 0x1000 at file offset 0x5000 yields 0x5100.
format::memory_descriptor memory_list_writer::find(const address_range& range) const {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), range.start,
                               [](std::uint64_t a, const address_range& r) { return a < r.start; });
    if (range.size == 0 || it == ranges_.begin()) {
        return {range.start, {0, 0}};
    }
    --it;
    const auto index = static_cast<std::size_t>(it - ranges_.begin());
    if (!it->contains(range.start) || range.end() > it->end()) {
        return {range.start, {0, 0}};
    }
    return {range.start,
            {static_cast<std::uint32_t>(range.size),
             static_cast<std::uint32_t>(offsets_[index] + (range.start - it->start))}};
}

void memory_list_writer::write(write_pass& pass) const {
    std::vector<std::byte> body;
    append(body, static_cast<std::uint32_t>(ranges_.size()));
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        append(body, format::memory_descriptor{ranges_[i].start,
                                               {static_cast<std::uint32_t>(ranges_[i].size),
                                                static_cast<std::uint32_t>(offsets_[i])}});
    }
    pass.fill(location_.rva, body);
}

void memory64_list_writer::layout(layout_pass& layout) {
    location_.data_size =
        static_cast<std::uint32_t>(sizeof(format::memory64_list_header) +
                                   ranges_.size() * sizeof(format::memory_descriptor64));
    location_.rva = layout.allocate(location_.data_size, 8);
}

std::uint64_t memory64_list_writer::place_bytes(std::uint64_t cursor) {
    // One base is enough here, since the descriptors hold sizes and readers add them up to find
    // each range.
    base_ = cursor;
    for (const address_range& r : ranges_) {
        cursor += r.size;
    }
    return cursor;
}

void memory64_list_writer::write(write_pass& pass) const {
    std::vector<std::byte> body;
    append(body, format::memory64_list_header{ranges_.size(), base_});
    for (const address_range& r : ranges_) {
        append(body, format::memory_descriptor64{r.start, r.size});
    }
    pass.fill(location_.rva, body);
}

}  // namespace ozm::minidump
