#include "minidump/writer/output.h"

#include <cerrno>
#include <unistd.h>

namespace ozm::minidump {

bool fd_output::write(std::span<const std::byte> bytes) {
    if (error_ != 0) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return false;
        }
        if (n == 0) {
            error_ = ENOSPC;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace ozm::minidump
