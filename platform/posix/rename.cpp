// NtSetInformationFile with FileRenameInformation: renames the file a handle refers to now.
#include "handle.h"
#include "text.h"

#include <winternl.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ozm::platform {
namespace {

// Turns the errno of a failed rename into the status Windows callers expect. The target path is
// needed because ENOENT alone does not say whether a folder or a file was missing. The error
// arrives by value, so the stat below may overwrite errno freely.
NTSTATUS status_for_rename_errno(int error, const std::string& target) {
    switch (error) {
        case EEXIST:
        case ENOTEMPTY:
            return STATUS_OBJECT_NAME_COLLISION;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return STATUS_ACCESS_DENIED;
        case EXDEV:
            return STATUS_NOT_SAME_DEVICE;
        case ENAMETOOLONG:
            return STATUS_OBJECT_NAME_INVALID;
        case EBUSY:
            return STATUS_SHARING_VIOLATION;
        case ENOSPC:
        case EDQUOT:
            return STATUS_DISK_FULL;
        case ENOTDIR:
            return STATUS_OBJECT_PATH_NOT_FOUND;
        // The parent folder is probed to split the two meanings. For "/a/b/c.txt" it is "/a/b",
        // for "/c.txt" it is "/". If the parent cannot be reached the path is at fault, otherwise
        // a name is, for example when the source vanished in the meantime.
        case ENOENT: {
            const std::size_t slash = target.find_last_of('/');
            const std::string parent =
                slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
            struct stat info {};
            return ::stat(parent.c_str(), &info) != 0 ? STATUS_OBJECT_PATH_NOT_FOUND
                                                      : STATUS_OBJECT_NAME_NOT_FOUND;
        }
        default:
            return STATUS_INVALID_PARAMETER;
    }
}

// renameat2 with RENAME_NOREPLACE, or, on file systems without it, link + unlink, which is just
// as atomic about an existing target.
int rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only these two errors mean that the flag or the call is unsupported. Anything else, such as
    // EEXIST, is the real answer and goes to the caller through errno.
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // link fails with EEXIST when the target exists, which gives the no-replace guarantee. Until
    // the unlink below, the file has both names.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return -1;
    }
    if (::unlink(from.c_str()) != 0) {
        // The new name is taken back so that a failure leaves the file under its old name. That
        // second unlink can change errno, hence the saved copy.
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        return -1;
    }
    return 0;
}

// Expects `length` to reach at least the FileName field, which NtSetInformationFile checks first;
// otherwise the subtraction below would wrap around. String allocations may throw, and the caller
// catches that.
NTSTATUS rename_file(file_object& file, const FILE_RENAME_INFORMATION& info, ULONG length) {
    if ((file.access & DELETE) == 0) {
        return STATUS_ACCESS_DENIED;
    }
    // FileNameLength counts bytes, not characters, and must cover whole WCHARs that lie inside the
    // caller's buffer.
    if (info.FileNameLength > length - offsetof(FILE_RENAME_INFORMATION, FileName) ||
        info.FileNameLength % sizeof(WCHAR) != 0) {
        return STATUS_INVALID_PARAMETER;
    }
    const std::wstring_view name(info.FileName, info.FileNameLength / sizeof(WCHAR));
    if (name.empty() || name.find(L'\0') != std::wstring_view::npos || name == L"." ||
        name == L"..") {
        return STATUS_OBJECT_NAME_INVALID;
    }
    // The source path is asked of the descriptor, not taken from file.path, which may be stale if
    // the file was moved since it was opened.
    const std::string current = descriptor_path(file.fd);
    if (current.empty()) {
        return STATUS_DELETE_PENDING;  // the file has no name left to rename
    }
    std::string target = utf8_from_wide(name);
    if (info.RootDirectory != nullptr) {
        auto* root = handle_cast<file_object>(info.RootDirectory);
        if (root == nullptr || root->fd < 0) {
            return STATUS_INVALID_HANDLE;
        }
        if (target.find('/') != std::string::npos) {
            return STATUS_OBJECT_NAME_INVALID;
        }
        const std::string folder = descriptor_path(root->fd);
        if (folder.empty()) {
            return STATUS_OBJECT_PATH_NOT_FOUND;
        }
        // The root folder already ends in the separator, so it is dropped first: "/" and "a" give
        // "/a", while "/x" and "a" give "/x/a".
        target = (folder == "/" ? "" : folder) + "/" + target;
    } else if (target.front() != '/') {
        if (target.find('/') != std::string::npos) {
            return STATUS_OBJECT_PATH_SYNTAX_BAD;  // neither a simple name nor a full path
        }
        // A simple name stays in the file's present folder: "/d/old.txt" has its last slash at 2,
        // so "/d/" is kept and "new.txt" makes "/d/new.txt".
        const std::size_t slash = current.find_last_of('/');
        target = current.substr(0, slash + 1) + target;
    }
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (!info.ReplaceIfExists) {
            return STATUS_OBJECT_NAME_COLLISION;
        }
        // Windows refuses to replace a folder or a read-only file even when asked to.
        if (S_ISDIR(existing.st_mode) ||
            (S_ISREG(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0)) {
            return STATUS_ACCESS_DENIED;
        }
    }
    // The check above can be outdated by now, so without ReplaceIfExists the move itself must
    // refuse an existing target too. Both routes report the same collision status.
    const int rc = info.ReplaceIfExists ? ::rename(current.c_str(), target.c_str())
                                        : rename_no_replace(current, target);
    if (rc != 0) {
        return status_for_rename_errno(errno, target);
    }
    // Updated only after the rename succeeded, so a failed call leaves the recorded path as it
    // was.
    file.path = wide_from_utf8(target);
    return STATUS_SUCCESS;
}

}  // namespace
}  // namespace ozm::platform

extern "C" NTSTATUS NTAPI NtSetInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                               PVOID FileInformation, ULONG Length,
                                               FILE_INFORMATION_CLASS FileInformationClass) {
    using namespace ozm::platform;
    NTSTATUS status = STATUS_SUCCESS;
    auto* file = handle_cast<file_object>(FileHandle);
    if (FileInformationClass != FileRenameInformation) {
        status = STATUS_INVALID_INFO_CLASS;
    } else if (file == nullptr || file->fd < 0) {
        status = STATUS_INVALID_HANDLE;
    } else if (IoStatusBlock == nullptr) {
        // Returns at once because there is no status block to fill in. The two earlier branches
        // may also meet a null block, which is why it is tested again before writing.
        return STATUS_INVALID_PARAMETER;
    } else if (FileInformation == nullptr || Length < offsetof(FILE_RENAME_INFORMATION, FileName)) {
        status = STATUS_INFO_LENGTH_MISMATCH;
    } else {
        // Exceptions must not cross the C interface, so a failed allocation becomes a status.
        try {
            status = rename_file(
                *file, *static_cast<const FILE_RENAME_INFORMATION*>(FileInformation), Length);
        } catch (...) {
            status = STATUS_NO_MEMORY;
        }
    }
    if (IoStatusBlock != nullptr) {
        IoStatusBlock->Status = status;
        IoStatusBlock->Information = 0;
    }
    return status;
}
