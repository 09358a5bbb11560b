#include "minidump/capture/process_memory.h"

#include <cerrno>
#include <sys/uio.h>

namespace ozm::minidump {

std::size_t process_memory::read(std::uint64_t address, std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size() && !gone_) {
        iovec local{out.data() + done, out.size() - done};
        iovec remote{reinterpret_cast<void*>(address + done), out.size() - done};
        const ssize_t n = ::process_vm_readv(tid_, &local, 1, &remote, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            last_error_ = n < 0 ? errno : EFAULT;
            gone_ = last_error_ == ESRCH;
            break;
        }
        done += static_cast<std::size_t>(n);
        // A short read ends at an unreadable page; the caller decides what to do with it.
        if (static_cast<std::size_t>(n) < local.iov_len) {
            break;
        }
    }
    return done;
}

}  // namespace ozm::minidump
