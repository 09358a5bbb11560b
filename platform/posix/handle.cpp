// Handle objects, CloseHandle and the thread's last-error code.
#include "handle.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

namespace ozm::platform {

namespace {
thread_local DWORD last_error = 0;

bool close_descriptor(int& fd) {
    if (fd < 0) {
        return true;
    }
    // The descriptor is gone after close() even when it reports EINTR, so never retry.
    const int rc = ::close(fd);
    fd = -1;
    return rc == 0 || errno == EINTR;
}

// The live handle objects. Never destroyed: handles may be closed during static destruction.
struct handle_table {
    std::mutex lock;
    std::unordered_set<const void*> live;
};

handle_table& table() {
    static auto* const instance = new handle_table;
    return *instance;
}

}  // namespace

handle_object::handle_object(handle_kind k) : kind(k) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    t.live.insert(static_cast<const void*>(this));
}

handle_object::~handle_object() {
    auto& t = table();
    std::lock_guard guard(t.lock);
    t.live.erase(static_cast<const void*>(this));
}

handle_object* handle_from(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    auto& t = table();
    std::lock_guard guard(t.lock);
    // HANDLE values are made from handle_object pointers, so the address is the object's.
    if (t.live.count(static_cast<const void*>(h)) == 0) {
        return nullptr;
    }
    return static_cast<handle_object*>(h);
}

std::string descriptor_path(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
        if (n < 0) {
            return {};
        }
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    // An unlinked file reads back as "<name> (deleted)"; make sure the name is still this file.
    struct stat by_name {};
    struct stat by_fd {};
    if (target.empty() || target.front() != '/' || ::stat(target.c_str(), &by_name) != 0 ||
        ::fstat(fd, &by_fd) != 0 || by_name.st_dev != by_fd.st_dev ||
        by_name.st_ino != by_fd.st_ino) {
        return {};
    }
    return target;
}

file_object::~file_object() {
    close();
}

bool file_object::close() {
    if (delete_on_close && fd >= 0) {
        const std::string name = descriptor_path(fd);
        if (!name.empty()) {
            ::unlink(name.c_str());
        }
        delete_on_close = false;
    }
    return close_descriptor(fd);
}

process_object::~process_object() {
    close_descriptor(pidfd);
}
bool process_object::close() {
    return close_descriptor(pidfd);
}

}  // namespace ozm::platform

extern "C" {

DWORD WINAPI GetLastError() {
    return ozm::platform::last_error;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    ozm::platform::last_error = dwErrCode;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    // The current-process pseudo handle may be closed and nothing happens, as on Windows.
    if (hObject == INVALID_HANDLE_VALUE) {
        return TRUE;
    }
    auto* object = ozm::platform::handle_from(hObject);
    if (object == nullptr) {
        SetLastError(6);  // ERROR_INVALID_HANDLE
        return FALSE;
    }
    const bool closed = object->close();
    delete object;
    if (!closed) {
        SetLastError(6);
        return FALSE;
    }
    return TRUE;
}
}
