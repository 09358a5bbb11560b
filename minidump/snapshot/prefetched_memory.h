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
#include <vector>

namespace ozm::minidump {

class prefetched_memory : public memory_reader {
  public:
    explicit prefetched_memory(memory_reader& source) : source_(source) {}

    // Copies `ranges` (sorted, disjoint); an unreadable tail of a range is kept as zeros.
    void prefetch(const std::vector<address_range>& ranges) {
        for (const address_range& r : ranges) {
            block b{r.start, std::vector<std::byte>(r.size)};
            std::size_t done = 0;
            while (done < b.bytes.size()) {
                const std::size_t got =
                    source_.read(r.start + done, std::span(b.bytes).subspan(done));
                if (source_.gone()) {
                    return;
                }
                done += got;
                // Past an unreadable page: its bytes stay zero, as the writer would make them.
                if (done < b.bytes.size()) {
                    done = std::min(
                        b.bytes.size(),
                        static_cast<std::size_t>(((r.start + done) / 4096 + 1) * 4096 - r.start));
                }
            }
            blocks_.push_back(std::move(b));
        }
    }

    std::size_t read(std::uint64_t address, std::span<std::byte> out) override {
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), address,
                                   [](std::uint64_t a, const block& b) { return a < b.start; });
        if (it != blocks_.begin()) {
            --it;
            const std::uint64_t offset = address - it->start;
            if (offset < it->bytes.size() && it->bytes.size() - offset >= out.size()) {
                std::memcpy(out.data(), it->bytes.data() + offset, out.size());
                return out.size();
            }
        }
        return source_.read(address, out);
    }
    bool gone() const override { return source_.gone(); }

  private:
    struct block {
        std::uint64_t start;
        std::vector<std::byte> bytes;
    };
    memory_reader& source_;
    std::vector<block> blocks_;
};

}  // namespace ozm::minidump
