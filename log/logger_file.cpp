// The file side of Logger: OpenFile and the write step run for every record while a file is open.
#include "log/logger.h"

#include "common/exceptions.h"
#include "log/file_output.h"

#include <windows.h>

#include <gsl/narrow>

#include <system_error>

namespace ozm::log {
namespace {

struct full_path {
    std::wstring path;
    std::wstring file_name;
};

// The absolute form of `path`, resolved against the current folder now.
full_path make_full_path(const wchar_t* path) {
    // The size query counts the terminating null, while a successful second call does not. For a
    // path of 8 characters, `needed` is 9 and `length` is 8, so `length < needed` means it fitted.
    // If the current folder changed to a longer one in between, `length` is the new size needed
    // and the loop tries again; 0 means failure and throws on the next pass.
    DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    std::wstring buffer;
    for (;;) {
        if (needed == 0) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "GetFullPathNameW");
        }
        buffer.assign(needed, L'\0');
        LPWSTR file_part = nullptr;
        const DWORD length = GetFullPathNameW(path, needed, buffer.data(), &file_part);
        if (length != 0 && length < needed) {
            // A path ending in a backslash has no file part, and the name is then empty. For
            // C:\log\a.txt the offset is 7 and the name a.txt.
            const std::size_t name_at =
                file_part != nullptr ? static_cast<std::size_t>(file_part - buffer.data()) : length;
            buffer.resize(length);
            return full_path{buffer, buffer.substr(name_at)};
        }
        needed = length;
    }
}

}  // namespace

void Logger::OpenFile(const wchar_t* path, std::int64_t max_size, LogLevel file_level) {
    try {
        if (path == nullptr || max_size < 0 || !valid_threshold(file_level, false)) {
            throw exceptions::error(ERROR_INVALID_PARAMETER);
        }
        // Resolving and opening come before the lock: other threads can keep writing meanwhile,
        // and a failure leaves the current file untouched.
        full_path full = make_full_path(path);
        detail::file_handle file = detail::open_or_create_log_file(full.path, full.file_name);
        {
            std::lock_guard<std::mutex> hold(file_lock_);
            std::swap(file_, file);
            file_path_ = std::move(full.path);
            file_name_ = std::move(full.file_name);
            max_file_size_.store(max_size);
            // Takes no lock itself, so it may be called while file_lock_ is held. The level was
            // checked above.
            SetFileLevel(file_level);
            file_open_.store(true);
        }
        // `file` now holds the previous handle, closed here.
    } catch (const std::exception&) {
    }
}

void Logger::write_to_file(const LogRecord& record) {
    // Tested before the size, so a record the file does not take cannot start a rotation.
    if (record.level < file_level_.load()) {
        return;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.get(), &size)) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()), "GetFileSizeEx");
    }
    // The size is compared before the write, so a file may end up above the maximum by its last
    // record. With a maximum of 100, a file of exactly 100 bytes still takes 30 more, and the next
    // record starts a new file.
    if (size.QuadPart > max_file_size_.load()) {
        detail::move_file_aside(file_.get(), file_name_);
        file_ = detail::open_or_create_log_file(file_path_, file_name_);
    }
    const std::string text = detail::file_text(record);
    DWORD written = 0;
    // gsl::narrow throws when the size does not fit a DWORD, where a plain cast would silently cut
    // it.
    if (!WriteFile(file_.get(), text.data(), gsl::narrow<DWORD>(text.size()), &written, nullptr)) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()), "WriteFile");
    }
    if (record.level >= flush_level_.load()) {
        FlushFileBuffers(file_.get());
    }
}

}  // namespace ozm::log
