/*
 * Sends whole spans to a descriptor, keeping the first error for good, and holds the two steps
 * that go around a dump: rewinding before it and trimming after it.
 */
#include "minidump/writer/output.h"

#include <cerrno>
#include <sys/stat.h>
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
        // Trying again after a write of zero bytes could loop forever, so it counts as a full
        // device.
        if (n == 0) {
            error_ = ENOSPC;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool rewind_for_dump(int fd) {
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

void trim_after_dump(int fd) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    // A pipe fails the seek and is skipped. A file of 800 bytes with the dump ending at 500 is cut
    // to 500.
    if (end >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > end) {
        // A failure only leaves stale bytes after the end, which readers never look at.
        (void)::ftruncate(fd, end);
    }
}

}  // namespace ozm::minidump
