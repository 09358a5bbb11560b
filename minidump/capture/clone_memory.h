// Reads the memory of a stopped clone through /proc/PID/mem. A clone shares its pages with the
// process it was forked from until either writes; process_vm_readv pins the pages it reads,
// and pinning a shared anonymous page makes the kernel copy it first, so reading a whole clone
// that way would duplicate its memory. Reads through the mem file take no pins and copy
// nothing. Only the clone's tracer may open the file.
//
//   clone_memory memory(clone_pid);
//   std::size_t got = memory.read(address, buffer);
#pragma once

#include "minidump/snapshot/memory_reader.h"

#include <sys/types.h>

namespace ozm::minidump {

class clone_memory : public memory_reader {
  public:
    explicit clone_memory(pid_t pid);
    ~clone_memory() override;
    clone_memory(const clone_memory&) = delete;
    clone_memory& operator=(const clone_memory&) = delete;

    std::size_t read(std::uint64_t address, std::span<std::byte> out) override;
    bool gone() const override { return gone_; }

  private:
    int fd_ = -1;
    bool gone_ = false;
};

}  // namespace ozm::minidump
