/*
 * Copies target memory into caller buffers, one range at a time or in batches, and reports how
 * much arrived instead of failing. Both methods share the sticky gone_ flag: once a call returns
 * ESRCH, later reads of either kind skip the system call and return 0. An interrupted call is
 * retried from the same position.
 */
#include "minidump/capture/process_memory.h"

#include <algorithm>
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
            // A return of 0 for a non-empty request sets no errno, so it is recorded as EFAULT.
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

std::size_t process_memory::read_many(
    const std::vector<std::pair<std::uint64_t, std::span<std::byte>>>& ranges) {
    // The kernel rejects a call with more than 1024 entries per vector, so 2500 ranges go out as
    // 1024, 1024 and 452.
    constexpr std::size_t max_iov = 1024;
    std::vector<iovec> local, remote;
    std::size_t done = 0;
    while (done < ranges.size() && !gone_) {
        const std::size_t n = std::min(max_iov, ranges.size() - done);
        local.clear();
        remote.clear();
        std::size_t total = 0;
        for (std::size_t i = done; i < done + n; ++i) {
            local.push_back({ranges[i].second.data(), ranges[i].second.size()});
            remote.push_back({reinterpret_cast<void*>(ranges[i].first), ranges[i].second.size()});
            total += ranges[i].second.size();
        }
        ssize_t got = ::process_vm_readv(tid_, local.data(), n, remote.data(), n, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            gone_ = errno == ESRCH;
            last_error_ = errno;
            return done;
        }
        // Count the ranges read completely; a short read stops at the first failing range.
        std::size_t whole = 0;
        // With sizes 100, 50 and 200 and got at 180, the first two leave 30, which is less than
        // 200, so whole is 2. The 30 bytes already copied into the third buffer are not reported.
        for (std::size_t i = done; i < done + n && static_cast<std::size_t>(got) >= ranges[i].second.size(); ++i) {
            got -= static_cast<ssize_t>(ranges[i].second.size());
            ++whole;
        }
        done += whole;
        if (whole < n || static_cast<std::size_t>(total) == 0) {
            return done;
        }
    }
    return done;
}

}  // namespace ozm::minidump
