// The objects behind HANDLE on Linux. A HANDLE is a pointer to a handle_object (or one of the
// pseudo values: INVALID_HANDLE_VALUE, which is also GetCurrentProcess()). CloseHandle calls
// close() and deletes the object. Each family derives its own kind.
//
//   HANDLE h = ozm::platform::make_handle<file_object>(fd, path);
//   auto* file = ozm::platform::handle_cast<file_object>(h);  // nullptr when h is not a file
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <sys/types.h>

namespace ozm::platform {

enum class handle_kind { file, event, process, thread, snapshot, volume_search, other };

// Every live handle object is listed in a process-wide table, so that handle_from can tell a
// handle of the layer from any other value (a stray pointer, a closed handle) without reading it.
struct handle_object {
    explicit handle_object(handle_kind k);
    handle_object(const handle_object&) = delete;
    handle_object& operator=(const handle_object&) = delete;
    virtual ~handle_object();
    // Releases the operating-system resource; false (with the last error set) when that fails.
    virtual bool close() { return true; }

    const handle_kind kind;
    const std::uint32_t magic = kMagic;  // kept for debugging: marks layer objects in memory
    static constexpr std::uint32_t kMagic = 0x4f5a4d48;  // "OZMH"
};

// An open file descriptor. `append_only` is set for FILE_APPEND_DATA without FILE_WRITE_DATA;
// `access` holds the rights granted, generic rights expanded (GENERIC_READ gives FILE_READ_DATA
// and FILE_READ_ATTRIBUTES, ...); `delete_on_close` removes the file, under whatever name it has
// by then, when the handle closes.
struct file_object : handle_object {
    file_object(int descriptor, std::wstring opened_path)
        : handle_object(handle_kind::file), fd(descriptor), path(std::move(opened_path)) {}
    ~file_object() override;
    bool close() override;
    int fd;
    std::wstring path;  // the name the file was opened under
    bool append_only = false;
    std::uint32_t access = 0;  // the access mask it was opened with, generic rights expanded
    bool delete_on_close = false;
};

// The file behind `h`, or nullptr with the last error set to ERROR_INVALID_HANDLE.
file_object* file_from(HANDLE h);

// The current name of an open descriptor (it follows renames made by anyone), or the empty
// string when the file has no name any more.
std::string descriptor_path(int fd);

// Another process, opened by OpenProcess. `pidfd` is -1 where pidfd_open is not available.
struct process_object : handle_object {
    process_object(pid_t p, int descriptor, std::uint32_t desired_access)
        : handle_object(handle_kind::process), pid(p), pidfd(descriptor), access(desired_access) {}
    ~process_object() override;
    bool close() override;
    pid_t pid;
    int pidfd;
    std::uint32_t access;
};

// Returns the live layer object behind `h`, else nullptr (INVALID_HANDLE_VALUE, NULL, closed
// handles and values that were never handles). handle_cast also checks the type.
handle_object* handle_from(HANDLE h);

template <class T>
T* handle_cast(HANDLE h) {
    return dynamic_cast<T*>(handle_from(h));
}

template <class T, class... Args>
HANDLE make_handle(Args&&... args) {
    return static_cast<handle_object*>(new T(std::forward<Args>(args)...));
}

}  // namespace ozm::platform
