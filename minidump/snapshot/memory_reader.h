// Reads the memory of the dumped process. The capture stage reads a live process with
// process_vm_readv; tests use fake_memory. Reads may be partial: a reader copies what it can
// from the start of the range and reports how much, so callers can skip an unreadable page.
//
//   std::array<std::byte, 64> header;
//   if (reader.read(base, header) != header.size()) { /* not readable */ }
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ozm::minidump {

class memory_reader {
  public:
    virtual ~memory_reader() = default;
    // Copies memory at `address` into `out`; returns the bytes copied from the start of the
    // range (0 when the first byte is unreadable). A vanished process reads as 0 bytes and sets
    // gone().
    virtual std::size_t read(std::uint64_t address, std::span<std::byte> out) = 0;
    // Reads whole ranges in order and returns how many were read completely before the first
    // that was not (which may be partly filled). Readers that can read many ranges in one
    // call override this.
    virtual std::size_t read_many(
        const std::vector<std::pair<std::uint64_t, std::span<std::byte>>>& ranges) {
        std::size_t n = 0;
        while (n < ranges.size() &&
               read(ranges[n].first, ranges[n].second) == ranges[n].second.size()) {
            ++n;
        }
        return n;
    }
    // True once a read failed because the process no longer exists.
    virtual bool gone() const { return false; }
};

// Reads a value of type T; false when it is not wholly readable.
template <class T>
bool read_value(memory_reader& reader, std::uint64_t address, T& value) {
    return reader.read(address, std::as_writable_bytes(std::span<T, 1>(&value, 1))) == sizeof(T);
}

}  // namespace ozm::minidump
