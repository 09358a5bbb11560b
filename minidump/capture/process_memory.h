// Reads another process's memory with process_vm_readv, which needs no stop and copies large
// ranges in one call. It reads through a live thread id, because a process whose main thread
// has exited can no longer be read through its pid. A read stops at the first page that cannot
// be read and says how far it got.
//
//   process_memory memory(tid);
//   std::size_t got = memory.read(address, buffer);
#pragma once

#include "minidump/snapshot/memory_reader.h"

#include <sys/types.h>

namespace ozm::minidump {

class process_memory : public memory_reader {
  public:
    explicit process_memory(pid_t tid) : tid_(tid) {}
    std::size_t read(std::uint64_t address, std::span<std::byte> out) override;
    // Up to 1024 ranges per system call.
    std::size_t read_many(
        const std::vector<std::pair<std::uint64_t, std::span<std::byte>>>& ranges) override;
    bool gone() const override { return gone_; }
    int last_error() const { return last_error_; }

  private:
    pid_t tid_;
    bool gone_ = false;
    int last_error_ = 0;
};

}  // namespace ozm::minidump
