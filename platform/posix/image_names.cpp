// GetMappedFileNameW and GetProcessImageFileNameW: the file behind an address (from
// /proc/<pid>/maps) or the process image (/proc/<pid>/exe), in the device form of the volume calls.
#include "environment.h"
#include "handle.h"
#include "volumes.h"

#include <psapi.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits.h>
#include <string>
#include <unistd.h>

namespace ozm::platform {
namespace {

constexpr DWORD kInvalidHandle = 6;
constexpr DWORD kUnexpectedNetError = 59;  // what Windows reports for an address without a file
constexpr DWORD kInvalidParameter = 87;
constexpr DWORD kInsufficientBuffer = 122;

// The process a handle names: 0 for this one, -1 for a handle that is not a process.
pid_t process_of(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) {
        return 0;
    }
    if (auto* p = handle_cast<process_object>(h)) {
        return p->pid == ::getpid() ? 0 : p->pid;
    }
    return -1;
}

std::string proc_path(pid_t pid, const char* leaf) {
    return (pid == 0 ? std::string("/proc/self/") : "/proc/" + std::to_string(pid) + "/") + leaf;
}

// The file mapped at `address` in /proc/<pid>/maps, or empty for none (or an anonymous mapping).
std::string mapped_file(pid_t pid, std::uintptr_t address) {
    std::ifstream maps(proc_path(pid, "maps"));
    std::string line;
    while (std::getline(maps, line)) {
        // "start-end perms offset dev inode      /path with spaces"
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos || dash > space) {
            continue;
        }
        std::uintptr_t start = 0, end = 0;
        const char* text = line.data();
        if (std::from_chars(text, text + dash, start, 16).ec != std::errc() ||
            std::from_chars(text + dash + 1, text + space, end, 16).ec != std::errc() ||
            address < start || address >= end) {
            continue;
        }
        std::size_t pos = space;
        for (int field = 0; field < 4 && pos != std::string::npos; ++field) {
            pos = line.find_first_not_of(' ', pos);
            pos = pos == std::string::npos ? pos : line.find(' ', pos);
        }
        if (pos == std::string::npos) {
            return {};
        }
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string::npos || line[pos] != '/') {
            return {};  // anonymous, [heap], [stack], ...
        }
        std::string path = line.substr(pos);
        constexpr std::string_view deleted = " (deleted)";
        if (path.ends_with(deleted)) {
            path.resize(path.size() - deleted.size());
        }
        return path;
    }
    return {};
}

}  // namespace
}  // namespace ozm::platform

using namespace ozm::platform;

extern "C" {

DWORD WINAPI GetMappedFileNameW(HANDLE hProcess, LPVOID lpv, LPWSTR lpFilename, DWORD nSize) {
    const pid_t pid = process_of(hProcess);
    if (pid < 0) {
        SetLastError(kInvalidHandle);
        return 0;
    }
    if (lpFilename == nullptr || nSize == 0) {
        SetLastError(kInvalidParameter);
        return 0;
    }
    const std::string file = mapped_file(pid, reinterpret_cast<std::uintptr_t>(lpv));
    const std::wstring name =
        file.empty() ? std::wstring() : volumes::device_form(file, volumes::read_mounts(pid));
    if (name.empty()) {
        SetLastError(kUnexpectedNetError);
        return 0;
    }
    if (name.size() + 1 > nSize) {
        // Truncated to the buffer, terminated, and the buffer size returned.
        std::memcpy(lpFilename, name.data(), (nSize - 1) * sizeof(WCHAR));
        lpFilename[nSize - 1] = L'\0';
        SetLastError(kInsufficientBuffer);
        return nSize;
    }
    std::memcpy(lpFilename, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(name.size());
}

DWORD WINAPI GetProcessImageFileNameW(HANDLE hProcess, LPWSTR lpImageFileName, DWORD nSize) {
    const pid_t pid = process_of(hProcess);
    if (pid < 0) {
        SetLastError(kInvalidHandle);
        return 0;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(proc_path(pid, "exe").c_str(), target, sizeof target - 1);
    if (n <= 0) {
        SetLastError(5);  // ERROR_ACCESS_DENIED: the image of a process we may not inspect
        return 0;
    }
    std::string path(target, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    const std::wstring name = volumes::device_form(path, volumes::read_mounts(pid));
    if (name.empty()) {
        SetLastError(kInvalidHandle);
        return 0;
    }
    if (lpImageFileName == nullptr || name.size() + 1 > nSize) {
        SetLastError(kInsufficientBuffer);
        return 0;
    }
    std::memcpy(lpImageFileName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(name.size());
}
}
