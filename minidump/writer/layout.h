// The two passes every stream writer goes through. The layout pass hands out file offsets (RVAs)
// for the small objects at the front of the file (stream bodies, strings, contexts, records);
// objects whose bytes are already known at layout time are given with their bytes. The write
// pass then fills every other allocation exactly once and with exactly its promised size, which
// finish() checks before the front is written out. Bulk memory is laid out after the front by
// the memory writers.
//
//   std::uint32_t rva = layout.allocate(sizeof(format::thread) * n);
//   std::uint32_t name = layout.add_string("/usr/lib/libc.so.6");   // bytes known now
//   ...
//   pass.put(rva, records);                                         // later, exactly n records
#pragma once

#include "minidump/status.h"
#include "minidump/writer/format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string_view>
#include <vector>

namespace ozm::minidump {

class layout_pass {
  public:
    explicit layout_pass(std::uint64_t start) : end_(start) {}

    // Reserves `size` bytes at the next `align`-aligned offset for the write pass to fill.
    std::uint32_t allocate(std::size_t size, std::size_t align = 8);
    // Reserves room for bytes known now; the write pass copies them itself.
    std::uint32_t add_bytes(std::span<const std::byte> bytes, std::size_t align = 8);
    // A MINIDUMP_STRING (byte length, UTF-16LE, terminating zero) of UTF-8 text.
    std::uint32_t add_string(std::string_view utf8);

    std::uint64_t end() const { return end_; }

    struct allocation {
        std::size_t size;
        std::vector<std::byte> bytes;  // filled in advance, or empty
        bool prefilled;
    };
    const std::map<std::uint64_t, allocation>& allocations() const { return allocations_; }

  private:
    std::uint64_t reserve(std::size_t size, std::size_t align);
    std::uint64_t end_;
    std::map<std::uint64_t, allocation> allocations_;
};

// Builds the front of the file in memory from the layout's allocations.
class write_pass {
  public:
    write_pass(const layout_pass& layout, std::uint64_t front_start);

    // Fills the allocation at `rva`, which must have exactly bytes.size() bytes.
    void fill(std::uint32_t rva, std::span<const std::byte> bytes);
    template <class T>
    void put(std::uint32_t rva, const T& value) {
        fill(rva, std::as_bytes(std::span<const T, 1>(&value, 1)));
    }
    template <class T>
    void put_all(std::uint32_t rva, const std::vector<T>& values) {
        fill(rva, std::as_bytes(std::span<const T>(values)));
    }
    // Bytes written at a fixed place ahead of the allocations (header and directory).
    void fill_fixed(std::uint64_t offset, std::span<const std::byte> bytes);

    // Checks that every allocation was filled once with its size; the front bytes on success.
    status finish();
    const std::vector<std::byte>& front() const { return front_; }

  private:
    const layout_pass& layout_;
    std::uint64_t start_;
    std::vector<std::byte> front_;
    std::map<std::uint64_t, bool> filled_;
    std::string problem_;
};

}  // namespace ozm::minidump
