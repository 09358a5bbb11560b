#include "minidump/capture/clone_memory.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace ozm::minidump {

clone_memory::clone_memory(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/mem";
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    gone_ = fd_ < 0;
}

clone_memory::~clone_memory() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::size_t clone_memory::read(std::uint64_t address, std::span<std::byte> out) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < out.size()) {
        // Offsets above 2^63 (the vsyscall page) cannot be given to pread.
        if (address + done > static_cast<std::uint64_t>(INT64_MAX)) {
            break;
        }
        const ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(address + done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A clone that has ended has no memory left: its file reads as empty.
        if (n == 0 || errno == ESRCH) {
            gone_ = true;
        }
        break;
    }
    return done;
}

}  // namespace ozm::minidump
