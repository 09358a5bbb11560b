// A memory_reader over byte blocks placed at chosen addresses, for tests of the stream writers.
// Addresses outside every block are unreadable, so tests can put holes where they like.
//
//   fake_memory memory;
//   memory.add(0x7000, bytes);           // readable [0x7000, 0x7000 + bytes.size())
//   process_snapshot snap = ...;         // threads whose stacks lie in those blocks
#pragma once

#include "minidump/snapshot/memory_reader.h"

#include <cstring>
#include <iterator>
#include <map>
#include <vector>

namespace ozm::minidump {

class fake_memory : public memory_reader {
  public:
    void add(std::uint64_t address, std::vector<std::byte> bytes) {
        blocks_[address] = std::move(bytes);
    }
    // A block of `size` bytes where byte i holds (address + i) mod 251: easy to check later.
    void add_pattern(std::uint64_t address, std::size_t size) {
        std::vector<std::byte> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::byte>((address + i) % 251);
        }
        add(address, std::move(bytes));
    }
    void set_gone(bool g) { gone_ = g; }

    std::size_t read(std::uint64_t address, std::span<std::byte> out) override {
        std::size_t done = 0;
        while (done < out.size() && !gone_) {
            const std::uint64_t at = address + done;
            auto it = blocks_.upper_bound(at);
            if (it == blocks_.begin()) {
                break;
            }
            --it;
            const std::uint64_t offset = at - it->first;
            if (offset >= it->second.size()) {
                break;
            }
            const std::size_t n = std::min(out.size() - done, it->second.size() - offset);
            std::memcpy(out.data() + done, it->second.data() + offset, n);
            done += n;
        }
        return done;
    }
    bool gone() const override { return gone_; }

  private:
    std::map<std::uint64_t, std::vector<std::byte>> blocks_;
    bool gone_ = false;
};

}  // namespace ozm::minidump
