// A memory_reader that serves chosen ranges from copies taken earlier and everything else from
// another reader. The copies are taken while the target is stopped, so the dump shows one
// moment even though the file is written after the target runs on.
//
//   prefetched_memory cached(live);
//   cached.prefetch(plan.list);      // while frozen
//   freezer.thaw();
//   write_minidump(snapshot, plan, cached, request, out);
#pragma once

#include "minidump/snapshot/memory_reader.h"
#include "minidump/snapshot/process_snapshot.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace ozm::minidump {

class prefetched_memory : public memory_reader {
  public:
    explicit prefetched_memory(memory_reader& source) : source_(source) {}

    // Copies `ranges` (sorted, disjoint); an unreadable part of a range is kept as zeros.
    // `batch` reads many ranges in one call where the source can (see process_memory).
    void prefetch(const std::vector<address_range>& ranges) {
        blocks_.reserve(blocks_.size() + ranges.size());
        for (const address_range& r : ranges) {
            blocks_.push_back({r.start, std::vector<std::byte>(r.size)});
        }
        std::vector<std::pair<std::uint64_t, std::span<std::byte>>> wanted;
        for (block& b : blocks_) {
            wanted.emplace_back(b.start, std::span(b.bytes));
        }
        std::size_t done = source_.read_many(wanted);
        // What the batch could not read is read range by range, skipping unreadable pages.
        for (std::size_t i = done; i < blocks_.size() && !source_.gone(); ++i) {
            fill(blocks_[i]);
        }
    }
    // Drops every copy.
    void clear() { blocks_.clear(); }

    // Serves each part of the range from a copy where there is one and from the source
    // elsewhere, so a range that spans copied and uncopied memory keeps the copied bytes.
    std::size_t read(std::uint64_t address, std::span<std::byte> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            const std::uint64_t at = address + done;
            auto it = std::upper_bound(blocks_.begin(), blocks_.end(), at,
                                       [](std::uint64_t a, const block& b) { return a < b.start; });
            if (it != blocks_.begin() && at - std::prev(it)->start < std::prev(it)->bytes.size()) {
                const block& b = *std::prev(it);
                const std::size_t offset = static_cast<std::size_t>(at - b.start);
                const std::size_t n = std::min(out.size() - done, b.bytes.size() - offset);
                std::memcpy(out.data() + done, b.bytes.data() + offset, n);
                done += n;
                continue;
            }
            std::size_t n = out.size() - done;
            if (it != blocks_.end()) {
                n = static_cast<std::size_t>(std::min<std::uint64_t>(n, it->start - at));
            }
            const std::size_t got = source_.read(at, out.subspan(done, n));
            done += got;
            if (got < n) {
                break;
            }
        }
        return done;
    }
    bool gone() const override { return source_.gone(); }

  private:
    struct block {
        std::uint64_t start;
        std::vector<std::byte> bytes;
    };
    void fill(block& b) {
        std::size_t done = 0;
        while (done < b.bytes.size()) {
            done += source_.read(b.start + done, std::span(b.bytes).subspan(done));
            if (source_.gone()) {
                return;
            }
            if (done < b.bytes.size()) {
                // Past an unreadable page: its bytes stay zero, as the writer would make them.
                const std::uint64_t next = ((b.start + done) / 4096 + 1) * 4096;
                done = static_cast<std::size_t>(
                    std::min<std::uint64_t>(b.bytes.size(), next - b.start));
            }
        }
    }
    memory_reader& source_;
    std::vector<block> blocks_;
};

}  // namespace ozm::minidump
