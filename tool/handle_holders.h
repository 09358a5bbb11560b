// Owners of the platform handles the tool opens. Each kind of handle states its own empty value:
// OpenProcess fails with NULL, CreateFileW with INVALID_HANDLE_VALUE. The holder closes a handle
// it owns when it goes out of scope, on every way out.
//
//   process_handle process(OpenProcess(MAXIMUM_ALLOWED, FALSE, pid));
//   if (!process) ... GetLastError() ...
//   file_handle file(CreateFileW(...));
#pragma once

#include <windows.h>

#include <utility>

namespace ozm::tool {

template <HANDLE (*Empty)()>
class unique_handle {
  public:
    unique_handle() = default;
    explicit unique_handle(HANDLE handle) : handle_(handle) {}
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    unique_handle(unique_handle&& other) noexcept : handle_(other.release()) {}
    unique_handle& operator=(unique_handle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~unique_handle() { reset(); }

    explicit operator bool() const { return handle_ != Empty(); }
    HANDLE get() const { return handle_; }

    // Gives up ownership without closing.
    HANDLE release() { return std::exchange(handle_, Empty()); }

    // Closes the handle owned so far, then owns `handle`.
    void reset(HANDLE handle = Empty()) {
        const HANDLE old = std::exchange(handle_, handle);
        if (old != Empty()) {
            CloseHandle(old);
        }
    }

  private:
    HANDLE handle_ = Empty();
};

inline HANDLE null_handle() {
    return nullptr;
}
inline HANDLE invalid_handle() {
    return INVALID_HANDLE_VALUE;
}

// A process handle from OpenProcess: empty at NULL.
using process_handle = unique_handle<&null_handle>;
// A file handle from CreateFileW: empty at INVALID_HANDLE_VALUE.
using file_handle = unique_handle<&invalid_handle>;

}  // namespace ozm::tool
