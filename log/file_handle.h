// file_handle: owns one platform file handle and closes it when it goes; INVALID_HANDLE_VALUE
// (what CreateFileW answers on failure) means "no file".
//
//   file_handle file(CreateFileW(...));
//   if (!file) throw ...;
//   WriteFile(file.get(), ...);
#pragma once

#include <windows.h>

#include <utility>

namespace ozm::log::detail {

class file_handle {
  public:
    file_handle() noexcept = default;
    explicit file_handle(HANDLE handle) noexcept : handle_(handle) {}
    ~file_handle() { reset(); }
    file_handle(file_handle&& other) noexcept : handle_(other.release()) {}
    file_handle& operator=(file_handle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;

    HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return valid(handle_); }
    HANDLE release() noexcept { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) noexcept {
        HANDLE old = std::exchange(handle_, handle);
        if (valid(old)) {
            CloseHandle(old);
        }
    }

    static bool valid(HANDLE handle) noexcept {
        return handle != INVALID_HANDLE_VALUE && handle != nullptr;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace ozm::log::detail
