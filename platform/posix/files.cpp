// Files: CreateFileW and the calls on file handles, full and long path names.
#include "errors.h"
#include "filetime.h"
#include "handle.h"
#include "text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ozm::platform {

namespace {

// What a requested access mask grants, with the generic rights expanded as for a file.
DWORD expand_file_access(DWORD access) {
    // The generic bits are removed and replaced by specific rights, because the later checks on a
    // handle test only specific bits. Specific rights the caller passed stay in the mask.
    DWORD expanded =
        access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if ((access & GENERIC_READ) != 0) {
        expanded |= FILE_GENERIC_READ;
    }
    if ((access & GENERIC_WRITE) != 0) {
        expanded |= FILE_GENERIC_WRITE;
    }
    // Grants no FILE_READ_DATA, so ReadFile refuses a handle opened with this right alone.
    if ((access & GENERIC_EXECUTE) != 0) {
        expanded |= READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    }
    // MAXIMUM_ALLOWED is treated as full access, not worked out from the file's permissions, so
    // CreateFileW opens with O_RDWR for it.
    if ((access & (GENERIC_ALL | MAXIMUM_ALLOWED)) != 0) {
        expanded |= FILE_ALL_ACCESS;
    }
    return expanded;
}

// Tests the rights recorded at opening, not the descriptor's mode: a handle opened only for
// attributes can have an O_RDONLY descriptor and must still refuse reads.
bool can_read(const file_object& f) {
    return (f.access & FILE_READ_DATA) != 0;
}
bool can_write(const file_object& f) {
    return (f.access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

// A signal can interrupt open() before it finishes, so EINTR starts it again. On failure errno is
// left from the last attempt for the caller to map. mode matters only when flags contain O_CREAT.
int open_retrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A file that the owner may not write reports itself read-only, as the attribute would.
bool is_read_only(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

// Widening OffsetHigh before the shift keeps its bits: high 1 and low 0x10 give 0x100000010.
std::uint64_t offset_of(const OVERLAPPED& o) {
    return (std::uint64_t{o.OffsetHigh} << 32) | o.Offset;
}

}  // namespace

// Sets the last error itself, so callers only return their failure value. The pointer is borrowed:
// CloseHandle deletes the object, and it must not be used after that.
file_object* file_from(HANDLE h) {
    auto* file = handle_cast<file_object>(h);
    if (file == nullptr || file->fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return file;
}

}  // namespace ozm::platform

using namespace ozm::platform;

extern "C" {

// Turns the access mask into open() flags, opens according to the disposition, refuses folders
// unless asked for, and only then wraps the descriptor in a handle. The security attributes and
// the template handle are ignored, and the share mode affects nothing but the permissions of a
// newly created file.
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE) {
    // The five dispositions are consecutive values, so this range check guarantees that the switch
    // below, which has no default, matches one of its cases.
    if (lpFileName == nullptr || dwCreationDisposition < CREATE_NEW ||
        dwCreationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (*lpFileName == L'\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const DWORD access = expand_file_access(dwDesiredAccess);
    const bool read = (access & FILE_READ_DATA) != 0;
    const bool write_data = (access & FILE_WRITE_DATA) != 0;
    const bool append = (access & FILE_APPEND_DATA) != 0;
    // Append access alone is not enough to truncate. The check comes before any open, so a refused
    // call leaves the file as it was.
    if (dwCreationDisposition == TRUNCATE_EXISTING && !write_data) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    // Keeps the descriptor from leaking into programs started with exec.
    int flags = O_CLOEXEC;
    if (read && (write_data || append)) {
        flags |= O_RDWR;
    } else if (write_data || append) {
        flags |= O_WRONLY;
    } else {
        // Requests with neither read nor write rights, such as attributes only, also come here,
        // since open() needs some access mode.
        flags |= O_RDONLY;
    }
    // With O_APPEND the kernel puts each write at the end of the file, and on Linux even pwrite
    // ignores its offset. The flag is therefore left off when FILE_WRITE_DATA is granted and
    // offsets have to count.
    if (append && !write_data) {
        flags |= O_APPEND;
    }
    // Without share modes to enforce, an exclusive creation at least keeps others out by
    // permissions: such files (dumps) hold another process's memory.
    const mode_t mode = dwShareMode == 0 ? 0600 : 0644;

    std::string path;
    try {
        path = utf8_from_wide(lpFileName);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    bool existed = false;
    int fd = -1;
    // Each case leaves either a descriptor or -1 with errno from its last open, which the check
    // after the switch relies on.
    switch (dwCreationDisposition) {
        case CREATE_NEW:
            fd = open_retrying(path.c_str(), flags | O_CREAT | O_EXCL, mode);
            // Handled here because the general table maps EEXIST to ERROR_ALREADY_EXISTS, a
            // different code.
            if (fd < 0 && errno == EEXIST) {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
            break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS:
            // Create first, so that "it existed" is known without a race on the name.
            fd = open_retrying(path.c_str(), flags | O_CREAT | O_EXCL, mode);
            // The name was taken, so open what is there: CREATE_ALWAYS empties it, OPEN_ALWAYS
            // keeps its contents. The existing file keeps its permissions, and existed later
            // becomes the last error of a successful call.
            if (fd < 0 && errno == EEXIST) {
                existed = true;
                const int extra = dwCreationDisposition == CREATE_ALWAYS ? O_TRUNC : 0;
                fd = open_retrying(path.c_str(), flags | extra, mode);
            }
            break;
        case OPEN_EXISTING:
            fd = open_retrying(path.c_str(), flags, 0);
            // O_RDONLY alone does not tell a read request from an attributes-only one, hence the
            // extra test of read. The O_PATH descriptor can answer fstat and statx but cannot read
            // data.
            if (fd < 0 && errno == EACCES && (flags & O_ACCMODE) == O_RDONLY && !read) {
                // Metadata-only access needs no read permission.
                fd = open_retrying(path.c_str(), O_PATH | O_CLOEXEC, 0);
            }
            break;
        case TRUNCATE_EXISTING:
            fd = open_retrying(path.c_str(), flags | O_TRUNC, 0);
            break;
    }
    // Nothing may run between the failed open and this point that could change errno.
    if (fd < 0) {
        set_last_error_from_errno(errno, path);
        return INVALID_HANDLE_VALUE;
    }
    // open() accepts a folder for reading, so the type has to be checked afterwards. Testing the
    // open descriptor, not the name, makes the answer apply to the object that was opened.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) &&
        (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = nullptr;
    // Until the handle exists this function owns the descriptor and must close it on failure;
    // afterwards the file object closes it.
    try {
        handle = make_handle<file_object>(fd, std::wstring(lpFileName));
    } catch (...) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    auto* file = handle_cast<file_object>(handle);
    file->append_only = append && !write_data;
    // Stores the expanded mask, since can_read, can_write and GetFileTime look for specific rights
    // and would miss a generic bit.
    file->access = access;
    file->delete_on_close = (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // Success sets the last error too: after CREATE_ALWAYS or OPEN_ALWAYS the caller learns from
    // ERROR_ALREADY_EXISTS that the file was there before. It stays last so that no earlier step
    // can overwrite the code.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Keeps reading until the request is filled or the end is reached. Asking for 16 bytes of a
// 10-byte file reads 10, then 0, and returns TRUE with a count of 10. If a read fails partway the
// count stays 0.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    file_object* file = file_from(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    // The byte count needs somewhere to go: either the count pointer or the OVERLAPPED must be
    // given.
    if ((lpNumberOfBytesRead == nullptr && lpOverlapped == nullptr) ||
        (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!can_read(*file)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto* out = static_cast<char*>(lpBuffer);
    std::size_t done = 0;
    const std::uint64_t start = lpOverlapped != nullptr ? offset_of(*lpOverlapped) : 0;
    // off_t is signed, so a larger offset would turn negative in the cast below.
    if (start > static_cast<std::uint64_t>(LLONG_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    while (done < nNumberOfBytesToRead) {
        const std::size_t want = nNumberOfBytesToRead - done;
        const ssize_t n = lpOverlapped != nullptr ? ::pread(file->fd, out + done, want,
                                                            static_cast<off_t>(start + done))
                                                  : ::read(file->fd, out + done, want);
        if (n < 0) {
            // Nothing was transferred, so the same remainder is requested again.
            if (errno == EINTR) {
                continue;
            }
            set_last_error_from_errno(errno);
            return FALSE;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = static_cast<DWORD>(done);
    }
    if (lpOverlapped != nullptr) {
        // A read at an offset leaves the position just past what it read.
        ::lseek(file->fd, static_cast<off_t>(start + done), SEEK_SET);
        // The operation is already finished, so the status is success and InternalHigh holds the
        // bytes transferred.
        lpOverlapped->Internal = 0;
        lpOverlapped->InternalHigh = done;
        // End of file is an error only with an OVERLAPPED; without one it is TRUE with a count of
        // 0. A request for zero bytes is not taken for end of file.
        if (done == 0 && nNumberOfBytesToRead > 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return FALSE;
        }
    }
    return TRUE;
}

// There are three ways to place the data. An append-only handle ignores the given offset, an
// offset with both halves 0xFFFFFFFF means the end of the file, and any other offset goes through
// pwrite. Without an OVERLAPPED the write happens at the current position.
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = 0;
    }
    file_object* file = file_from(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    if ((lpNumberOfBytesWritten == nullptr && lpOverlapped == nullptr) ||
        (lpBuffer == nullptr && nNumberOfBytesToWrite > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!can_write(*file)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto* in = static_cast<const char*>(lpBuffer);
    bool positioned = false;
    std::uint64_t start = 0;
    if (lpOverlapped != nullptr && !file->append_only) {
        // Must be tested before the range check below, which would reject this pair as an offset
        // beyond LLONG_MAX.
        if (lpOverlapped->Offset == 0xFFFFFFFFu && lpOverlapped->OffsetHigh == 0xFFFFFFFFu) {
            if (::lseek(file->fd, 0, SEEK_END) < 0) {
                set_last_error_from_errno(errno);
                return FALSE;
            }
        } else {
            positioned = true;
            start = offset_of(*lpOverlapped);
            if (start > static_cast<std::uint64_t>(LLONG_MAX)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
        }
    }
    std::size_t done = 0;
    // write() may accept only part of the data, so the loop continues from what was taken. A
    // request for zero bytes skips it and succeeds.
    while (done < nNumberOfBytesToWrite) {
        const std::size_t left = nNumberOfBytesToWrite - done;
        const ssize_t n =
            positioned ? ::pwrite(file->fd, in + done, left, static_cast<off_t>(start + done))
                       : ::write(file->fd, in + done, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Unlike ReadFile, a failure here reports the bytes that already went out. If the disk
            // fills after 4096 of 8192 bytes, the call returns FALSE with a count of 4096 and
            // ERROR_DISK_FULL.
            if (lpNumberOfBytesWritten != nullptr) {
                *lpNumberOfBytesWritten = static_cast<DWORD>(done);
            }
            set_last_error_from_errno(errno);
            return FALSE;
        }
        done += static_cast<std::size_t>(n);
    }
    // pwrite does not move the file position, so it is set past the written data here; write() has
    // already advanced it in the other cases.
    if (positioned) {
        ::lseek(file->fd, static_cast<off_t>(start + done), SEEK_SET);
    }
    if (lpOverlapped != nullptr) {
        lpOverlapped->Internal = 0;
        lpOverlapped->InternalHigh = done;
    }
    if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = static_cast<DWORD>(done);
    }
    return TRUE;
}

// Checks no access right, so a handle opened only for attributes works as well. lpFileSize is
// written only on success.
BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    file_object* file = file_from(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    if (lpFileSize == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat info {};
    if (::fstat(file->fd, &info) != 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISBLK(info.st_mode)) {
        SetLastError(ERROR_INVALID_FUNCTION);  // pipes, sockets and terminals have no size
        return FALSE;
    }
    lpFileSize->QuadPart = info.st_size;
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
    file_object* file = file_from(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    // Flushing needs a write or append right, although fsync itself would also accept a read-only
    // descriptor.
    if (!can_write(*file)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::fsync(file->fd) != 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (*lpFileName == L'\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::string path = utf8_from_wide(lpFileName);
    struct stat info {};
    // lstat examines a link itself, as unlink removes the link and not its target. A link to a
    // folder or to a read-only file can therefore be deleted.
    if (::lstat(path.c_str(), &info) != 0) {
        set_last_error_from_errno(errno, path);
        return FALSE;
    }
    // unlink depends on the permissions of the containing folder, not on those of the file, so
    // without this test a read-only file would be removed.
    if (S_ISDIR(info.st_mode) || is_read_only(info)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(path.c_str()) != 0) {
        set_last_error_from_errno(errno, path);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime) {
    file_object* file = file_from(hFile);
    if (file == nullptr) {
        return FALSE;
    }
    // GENERIC_READ and GENERIC_EXECUTE both expand to include this right, so handles opened with
    // either pass.
    if ((file->access & FILE_READ_ATTRIBUTES) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct statx info {};
    // statx is needed for the birth time, which struct stat does not carry; stx_mask tells whether
    // the file system supplied it.
    if (::statx(file->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    // Unix time 0 becomes 116444736000000000 ticks; anything finer than 100 ns is cut off.
    const auto convert = [](const statx_timestamp& t) {
        return filetime_from_ticks(ticks_from_unix(t.tv_sec, t.tv_nsec));
    };
    if (lpCreationTime != nullptr) {
        // Birth time where the file system records it, else the last status change.
        *lpCreationTime =
            convert((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime);
    }
    if (lpLastAccessTime != nullptr) {
        *lpLastAccessTime = convert(info.stx_atime);
    }
    if (lpLastWriteTime != nullptr) {
        *lpLastWriteTime = convert(info.stx_mtime);
    }
    return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (*lpFileName == L'\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string path = utf8_from_wide(lpFileName);
    struct stat info {};
    // stat follows links, so the folder and read-only flags describe the target, and a link whose
    // target is missing is reported as an error.
    if (::stat(path.c_str(), &info) != 0) {
        set_last_error_from_errno(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    if (is_read_only(info)) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    struct stat link {};
    // The second look is at the name itself. A link to a folder thus gets both the directory and
    // the reparse point flag, 0x410 together. If lstat fails, only this flag is left out.
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it stands in when no other flag was set.
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Works on the text alone, apart from asking for the current folder: the path need not exist and
// links are not resolved.
DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                              LPWSTR* lpFilePart) {
    if (lpFilePart != nullptr) {
        *lpFilePart = nullptr;
    }
    if (lpFileName == nullptr || (lpBuffer == nullptr && nBufferLength > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (*lpFileName == L'\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::wstring input(lpFileName);
    if (input.front() != L'/') {
        std::vector<char> cwd(PATH_MAX);
        // ERANGE means the buffer is too small, so it is doubled and the call repeated; other
        // errors end the function.
        while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (errno != ERANGE) {
                set_last_error_from_errno(errno);
                return 0;
            }
            cwd.resize(cwd.size() * 2);
        }
        // In the root folder this gives a double slash, which does no harm because empty parts are
        // dropped below.
        input = wide_from_utf8(cwd.data()) + L"/" + input;
    }
    // Fold "." and ".." lexically; ".." at the root stays at the root.
    std::vector<std::wstring> parts;
    std::size_t i = 0;
    while (i < input.size()) {
        const std::size_t slash = input.find(L'/', i);
        const std::size_t end = slash == std::wstring::npos ? input.size() : slash;
        std::wstring part = input.substr(i, end - i);
        // "/a/./b/../c" collects a and b, drops b at "..", adds c and ends as "/a/c".
        if (part == L"..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != L".") {
            parts.push_back(std::move(part));
        }
        i = end + 1;
    }
    std::wstring result = L"/";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        result += parts[k];
        if (k + 1 < parts.size()) {
            result += L'/';
        }
    }
    const std::wstring_view given(lpFileName);
    // The folding removes a trailing slash or dot part, so the original text decides whether a
    // folder was meant: "/a/b/.." folds to "/a" and is returned as "/a/".
    const bool names_folder = given.back() == L'/' || given.ends_with(L"/.") ||
                              given.ends_with(L"/..") || given == L"." || given == L"..";
    if (names_folder && result.back() != L'/') {
        result += L'/';
    }
    // Equal sizes fail too, since the terminator needs room: "/a/b" with a buffer of 4 returns 5,
    // with a buffer of 5 it is copied and returns 4. A null buffer comes with length 0 and always
    // leaves here.
    if (result.size() >= nBufferLength) {
        return static_cast<DWORD>(result.size() + 1);
    }
    std::wmemcpy(lpBuffer, result.c_str(), result.size() + 1);
    // Points into the caller's buffer, at index 3 for "/a/b". For a result ending in a slash it
    // stays null, as there is no file name.
    if (lpFilePart != nullptr && result.back() != L'/') {
        *lpFilePart = lpBuffer + result.find_last_of(L'/') + 1;
    }
    return static_cast<DWORD>(result.size());
}

// Returns the given path unchanged once stat confirms that it exists; a relative path stays
// relative. A link with a missing target fails.
DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
    if (lpszShortPath == nullptr || (lpszLongPath == nullptr && cchBuffer > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (*lpszShortPath == L'\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const std::string path = utf8_from_wide(lpszShortPath);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        set_last_error_from_errno(errno, path);
        return 0;
    }
    const std::size_t length = std::wcslen(lpszShortPath);
    // The result counts the terminator when the buffer is too small and leaves it out on success.
    // A null buffer has size 0 and always returns here.
    if (length >= cchBuffer) {
        return static_cast<DWORD>(length + 1);
    }
    // The move form allows overlap, so a caller may pass the same buffer as source and
    // destination.
    std::wmemmove(lpszLongPath, lpszShortPath, length + 1);
    return static_cast<DWORD>(length);
}
}
