// Where a dump's bytes go: a file descriptor written in order, or a byte vector for tests.
// Writes are sequential; a failed write reports errno and the output stays failed.
//
//   fd_output out(fd);
//   if (!out.write(bytes)) return status(failure::write_failed, out.error(), "...");
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ozm::minidump {

class output {
  public:
    virtual ~output() = default;
    // Appends all of `bytes`; false (with error() set) when that fails.
    virtual bool write(std::span<const std::byte> bytes) = 0;
    virtual int error() const { return 0; }
};

// Writes to a descriptor from its current position, retrying short writes and EINTR.
class fd_output : public output {
  public:
    explicit fd_output(int fd) : fd_(fd) {}
    bool write(std::span<const std::byte> bytes) override;
    int error() const override { return error_; }

  private:
    int fd_;
    int error_ = 0;
};

// A dump always starts at the beginning of its file, so that a retry on the same descriptor
// never leaves the bytes of an earlier, failed attempt in front of it: rewind_for_dump moves to
// offset 0 (false for a pipe, which is written as it is), and trim_after_dump cuts what an
// earlier, longer attempt left behind the end of a dump that was written completely.
bool rewind_for_dump(int fd);
void trim_after_dump(int fd);

class vector_output : public output {
  public:
    bool write(std::span<const std::byte> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    const std::vector<std::byte>& bytes() const { return bytes_; }

  private:
    std::vector<std::byte> bytes_;
};

}  // namespace ozm::minidump
