// errno -> Win32 error mapping.
#include "errors.h"

#include <cerrno>
#include <sys/stat.h>

namespace ozm::platform {

// Translates errno values into Win32 codes and stores them as the thread's last error. A plain
// switch does the mapping, with ERROR_GEN_FAILURE for values it does not list. When a path is
// known, ENOENT is refined by looking at the parent folder, and other values go straight to the
// switch.
DWORD win32_error_from_errno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EINVAL:
        case ESRCH:
            return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EBUSY:
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EFBIG:
            return ERROR_FILE_TOO_LARGE;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case ELOOP:
            return ERROR_CANT_RESOLVE_FILENAME;
        case ENOSYS:
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        case EIO:
            return ERROR_GEN_FAILURE;
        case EAGAIN:
            return ERROR_LOCK_VIOLATION;
        case EFAULT:
            return ERROR_NOACCESS;
        default:
            return ERROR_GEN_FAILURE;
    }
}

DWORD win32_error_for_path(int error, const std::string& path) {
    if (error != ENOENT) {
        return win32_error_from_errno(error);
    }
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ERROR_FILE_NOT_FOUND;  // a name in the current folder, which exists
    }
    // For "/x" the slash is at 0 and substr would give an empty name, so the root is named
    // explicitly.
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info {};
    // stat follows links, so a parent that is a link to a folder counts as a folder.
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
}

void set_last_error_from_errno(int error) {
    SetLastError(win32_error_from_errno(error));
}

// error is a copy taken by the caller, so the stat made during the mapping may change errno
// without harm.
void set_last_error_from_errno(int error, const std::string& path) {
    SetLastError(win32_error_for_path(error, path));
}

}  // namespace ozm::platform
