// The two memory streams. The memory list holds small ranges, each with its own 32-bit offset;
// the Memory64 list holds full memory as one contiguous run at the very end of the file. Both
// lay out their descriptors at the front and their bytes after every other object, then stream
// the bytes from the target in large chunks (see copy_memory).
#pragma once

#include "minidump/snapshot/memory_reader.h"
#include "minidump/snapshot/process_snapshot.h"
#include "minidump/status.h"
#include "minidump/writer/output.h"
#include "minidump/writer/stream_writer.h"

#include <optional>
#include <vector>

namespace ozm::minidump {

// Writes the bytes of `range` read from `memory`. Pages that cannot be read (unmapped meanwhile,
// inaccessible) are written as zeros so that every offset stays where the layout put it; a
// target that disappears fails the copy. `buffer` is the caller's reusable chunk.
status copy_memory(memory_reader& memory, const address_range& range, output& out,
                   std::vector<std::byte>& buffer);

class memory_list_writer : public stream_writer {
  public:
    explicit memory_list_writer(std::vector<address_range> ranges) : ranges_(std::move(ranges)) {}
    std::uint32_t type() const override { return format::memory_list; }
    void layout(layout_pass& layout) override;
    // Gives each range its file offset, starting at `cursor`; returns the end.
    std::uint64_t place_bytes(std::uint64_t cursor);
    void write(write_pass& pass) const override;

    // The descriptor of `range` (a part of one saved range), or an empty one.
    format::memory_descriptor find(const address_range& range) const;
    const std::vector<address_range>& ranges() const { return ranges_; }
    const std::vector<std::uint64_t>& offsets() const { return offsets_; }

  private:
    std::vector<address_range> ranges_;
    std::vector<std::uint64_t> offsets_;
};

class memory64_list_writer : public stream_writer {
  public:
    explicit memory64_list_writer(std::vector<address_range> ranges) : ranges_(std::move(ranges)) {}
    std::uint32_t type() const override { return format::memory64_list; }
    void layout(layout_pass& layout) override;
    std::uint64_t place_bytes(std::uint64_t cursor);
    void write(write_pass& pass) const override;
    std::uint64_t base() const { return base_; }
    const std::vector<address_range>& ranges() const { return ranges_; }

  private:
    std::vector<address_range> ranges_;
    std::uint64_t base_ = 0;
};

}  // namespace ozm::minidump
