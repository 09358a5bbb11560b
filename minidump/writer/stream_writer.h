// The interface of one stream's writer, and the common case of a stream whose bytes are all
// known during the layout pass (everything except the lists that point at bulk memory).
//
//   class misc_info_writer : public built_stream_writer {
//       std::vector<std::byte> build(layout_pass& layout) override { ... }
//   };
#pragma once

#include "minidump/writer/format.h"
#include "minidump/writer/layout.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace ozm::minidump {

class stream_writer {
  public:
    virtual ~stream_writer() = default;
    virtual std::uint32_t type() const = 0;
    // Reserves the stream body and everything it points at; sets location().
    virtual void layout(layout_pass& layout) = 0;
    // Fills what layout() reserved without bytes.
    virtual void write(write_pass& pass) const = 0;
    format::location location() const { return location_; }

  protected:
    format::location location_{};
};

class built_stream_writer : public stream_writer {
  public:
    void layout(layout_pass& layout) override {
        const std::vector<std::byte> bytes = build(layout);
        location_.rva = layout.add_bytes(bytes);
        location_.data_size = static_cast<std::uint32_t>(bytes.size());
    }
    void write(write_pass&) const override {}

  protected:
    // The stream's bytes; may add strings and records to the layout that they point at.
    virtual std::vector<std::byte> build(layout_pass& layout) = 0;
};

// Appends the bytes of a plain record to a byte vector.
template <class T>
void append(std::vector<std::byte>& out, const T& value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// Appends raw bytes (resize and copy: GCC 12 misjudges vector::insert of a byte range here).
inline void append_bytes(std::vector<std::byte>& out, std::span<const std::byte> bytes) {
    if (bytes.empty()) {
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + bytes.size());
    std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

}  // namespace ozm::minidump
