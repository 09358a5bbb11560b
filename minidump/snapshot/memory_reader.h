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

namespace ozm::minidump {

class memory_reader {
  public:
    virtual ~memory_reader() = default;
    // Copies memory at `address` into `out`; returns the bytes copied from the start of the
    // range (0 when the first byte is unreadable). A vanished process reads as 0 bytes and sets
    // gone().
    virtual std::size_t read(std::uint64_t address, std::span<std::byte> out) = 0;
    // True once a read failed because the process no longer exists.
    virtual bool gone() const { return false; }
};

// Reads a value of type T; false when it is not wholly readable.
template <class T>
bool read_value(memory_reader& reader, std::uint64_t address, T& value) {
    return reader.read(address, std::as_writable_bytes(std::span<T, 1>(&value, 1))) == sizeof(T);
}

}  // namespace ozm::minidump
