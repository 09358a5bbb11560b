// The volume calls over /proc/self/mountinfo (or the test table). A search takes a copy of the
// volume list when it starts, so later mounts do not disturb it.
#include "volumes.h"

#include "environment.h"
#include "handle.h"

#include <platform/testing_volumes.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace ozm::platform::volumes {
namespace {

// Presents each Linux mount as a Windows volume. Mount text passes from read_mounts through
// parse_mountinfo to volume_of, and current_volumes gives the exported calls that list, or the
// test table when one is set. FindFirstVolumeW stores its list in a handle object that
// FindNextVolumeW steps through and FindVolumeClose releases, while the other queries fetch a list
// on each call. seam_lock guards the test settings and a separate lock guards the cached mount
// table; the two are not held together.
constexpr DWORD kFileNotFound = 2;
constexpr DWORD kNoMoreFiles = 18;
constexpr DWORD kInvalidParameter = 87;
constexpr DWORD kInsufficientBuffer = 122;
constexpr DWORD kInvalidName = 123;
constexpr DWORD kFilenameExcedRange = 206;
constexpr DWORD kMoreData = 234;

// A failure for tests: `after` names are handed out, then `error` is reported. With 0 the first
// call fails; with 2 the first call and one FindNextVolumeW succeed.
struct search_failure {
    unsigned after = 0;
    DWORD error = 0;
};

std::mutex seam_lock;
// An empty table that is set means no volumes at all, which differs from no table, where the real
// mounts are used.
std::optional<std::vector<volume>> fake_table;
std::optional<search_failure> failure;

// The state behind a search handle. It holds its own copy of the failure setting as well, so
// changing that setting does not affect a search already open.
struct volume_search : handle_object {
    volume_search(std::vector<volume> v, std::optional<search_failure> f)
        : handle_object(handle_kind::volume_search), volumes(std::move(v)), fail(f) {}
    std::vector<volume> volumes;
    std::optional<search_failure> fail;
    std::size_t next = 1;  // the first name went out with FindFirstVolumeW
};

std::vector<volume> current_volumes() {
    {
        // The guard ends with this block, so seam_lock is free again before the mount table is
        // read.
        std::lock_guard guard(seam_lock);
        if (fake_table) {
            return *fake_table;
        }
    }
    std::vector<volume> out;
    for (const auto& m : read_mounts(0)) {
        out.push_back(volume_of(m));
    }
    return out;
}

// Undoes the mountinfo escapes, in which a blank is written as "\040": 0 * 64 + 4 * 8 + 0 = 32.
// The first digit may be at most 3, which keeps the value within one byte. A backslash without
// three fitting digits is copied as it stands.
std::string decode_octal(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// `size` counts characters, including the closing zero. On failure the buffer is left untouched
// and the last error is set.
bool copy_name(const std::wstring& name, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || name.size() + 1 > size) {
        SetLastError(kFilenameExcedRange);
        return false;
    }
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return true;
}

// The volume whose name (with or without the "\\?\" prefix and the trailing backslash) is `name`.
const volume* find_volume(const std::vector<volume>& all, std::wstring_view name) {
    // Both sides are stripped, so either spelling matches; the rest must be equal, letter case
    // included. The result points into `all`, which must outlive it.
    auto strip = [](std::wstring_view n) {
        if (n.starts_with(L"\\\\?\\")) {
            n.remove_prefix(4);
        }
        if (!n.empty() && n.back() == L'\\') {
            n.remove_suffix(1);
        }
        return n;
    };
    const std::wstring_view wanted = strip(name);
    for (const auto& v : all) {
        if (strip(v.name) == wanted) {
            return &v;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<mount_entry> parse_mountinfo(const std::string& text) {
    std::vector<mount_entry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // "36 35 98:0 /root /mnt/point rw,... - type source options"
        std::istringstream fields(line);
        mount_entry m;
        unsigned parent = 0;
        std::string devnums, root, point;
        // Splitting at blanks works because blanks inside paths are still escaped here; decoding
        // has to come afterwards. The fields after the mount point are not needed.
        if (!(fields >> m.id >> parent >> devnums >> root >> point)) {
            continue;
        }
        if (std::sscanf(devnums.c_str(), "%u:%u", &m.major, &m.minor) != 2) {
            continue;
        }
        m.mount_point = decode_octal(point);
        // Entries that pass have a mount point that is not empty and starts with '/'. volume_of
        // looks at the last character and depends on this.
        if (m.mount_point.empty() || m.mount_point.front() != '/') {
            continue;
        }
        out.push_back(std::move(m));
    }
    return out;
}

namespace {

std::string read_whole(int fd) {
    std::string text;
    char chunk[16384];
    while (true) {
        // The offset is the length read so far, so each call starts at the beginning of the file
        // whatever the descriptor's position. That lets read_mounts keep one descriptor open and
        // read it repeatedly.
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

// This process's mount table, read again only when it changed: the kernel marks an open
// mountinfo file with a priority event whenever a mount or unmount happens in its namespace.
struct own_mounts {
    std::mutex lock;
    int fd = -1;
    pid_t owner = 0;  // the process that opened fd: a forked child opens its own
    std::vector<mount_entry> mounts;
};

own_mounts& own() {
    static own_mounts m;
    return m;
}

}  // namespace

std::vector<mount_entry> read_mounts(pid_t pid) {
    // Another process's table is read afresh on each call; the cache below serves this process
    // alone.
    if (pid != 0) {
        const int fd =
            ::open(("/proc/" + std::to_string(pid) + "/mountinfo").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return {};
        }
        auto mounts = parse_mountinfo(read_whole(fd));
        ::close(fd);
        return mounts;
    }
    own_mounts& m = own();
    std::lock_guard guard(m.lock);
    // /proc/self was resolved when the file was opened, so a descriptor inherited through fork
    // still describes the parent. The child closes its copy and opens its own.
    if (m.fd >= 0 && m.owner != ::getpid()) {
        ::close(m.fd);
        m.fd = -1;
    }
    bool stale = m.fd < 0;
    if (m.fd < 0) {
        m.fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        m.owner = ::getpid();
        if (m.fd < 0) {
            return {};
        }
    } else {
        pollfd p{m.fd, POLLPRI, 0};
        // The zero timeout makes this a check without waiting. It comes before the read, so a
        // mount made during the read is still reported by the next poll.
        stale = ::poll(&p, 1, 0) != 0;  // a change, or an error: read it again either way
    }
    // An empty list is not trusted as a cached result, so a read that gave nothing is tried again
    // on the next call.
    if (stale || m.mounts.empty()) {
        m.mounts = parse_mountinfo(read_whole(m.fd));
    }
    // The copy is made while the lock is held, so callers can use it freely afterwards.
    return m.mounts;
}

volume volume_of(const mount_entry& mount) {
    wchar_t name[64];
    // The mount id and device numbers make up the GUID, so the name stays the same while the mount
    // lasts. Mount 36 on device 98:0 becomes Volume{00000024-6f7a-6d76-8000-006200000000}. The
    // mask holds the major number to four digits, which keeps the last group at twelve.
    std::swprintf(name, 64, L"\\\\?\\Volume{%08x-6f7a-6d76-8000-%04x%08x}\\", mount.id,
                  mount.major & 0xFFFFu, mount.minor);
    volume v;
    v.name = name;
    v.device = L"\\Device\\LinuxMount" + std::to_wstring(mount.id);
    std::wstring point = wide_from_host(mount.mount_point);
    // The root is "/" already and gets no second slash, while "/mnt/point" becomes "/mnt/point/".
    if (point.back() != L'/') {
        point.push_back(L'/');
    }
    v.paths.push_back(point);
    return v;
}

std::wstring device_form(const std::string& path, const std::vector<mount_entry>& mounts) {
    const mount_entry* best = nullptr;
    for (const auto& m : mounts) {
        const std::string& p = m.mount_point;
        // The character after the prefix must be a slash or the end, so "/mnt/a" does not hold
        // "/mnt/ab".
        const bool holds = p == "/" || (path.compare(0, p.size(), p) == 0 &&
                                        (path.size() == p.size() || path[p.size()] == '/'));
        // With equal lengths the later entry wins, because a later mount on the same point covers
        // the earlier one.
        if (holds && (best == nullptr || p.size() >= best->mount_point.size())) {
            best = &m;
        }
    }
    if (best == nullptr || path.empty() || path.front() != '/') {
        return {};
    }
    // For "/mnt/point/a/b" under "/mnt/point" this leaves "/a/b", and the next step removes the
    // slash. For the mount point itself nothing is left, and the result ends with the backslash.
    std::string below =
        best->mount_point == "/" ? path.substr(1) : path.substr(best->mount_point.size());
    if (!below.empty() && below.front() == '/') {
        below.erase(0, 1);
    }
    return L"\\Device\\LinuxMount" + std::to_wstring(best->id) + L"\\" + wide_from_host(below);
}

}  // namespace ozm::platform::volumes

namespace ozm::platform::testing {

void set_volume_table(std::vector<fake_volume> table) {
    // The table is converted before the lock is taken, so the lock covers just the final move.
    std::vector<volumes::volume> converted;
    for (auto& f : table) {
        converted.push_back({std::move(f.name), std::move(f.device), std::move(f.paths)});
    }
    std::lock_guard guard(volumes::seam_lock);
    volumes::fake_table = std::move(converted);
}

void use_real_volumes() {
    // Clears the failure setting together with the table, so neither carries over into the next
    // test.
    std::lock_guard guard(volumes::seam_lock);
    volumes::fake_table.reset();
    volumes::failure.reset();
}

void fail_volume_search_after(unsigned names, DWORD error) {
    std::lock_guard guard(volumes::seam_lock);
    volumes::failure = volumes::search_failure{names, error};
}

}  // namespace ozm::platform::testing

using namespace ozm::platform;
using namespace ozm::platform::volumes;

extern "C" {

HANDLE WINAPI FindFirstVolumeW(LPWSTR lpszVolumeName, DWORD cchBufferLength) {
    std::optional<search_failure> fail;
    {
        std::lock_guard guard(seam_lock);
        fail = failure;
    }
    if (fail && fail->after == 0) {
        SetLastError(fail->error);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<volume> all = current_volumes();
    if (all.empty()) {
        SetLastError(kNoMoreFiles);
        return INVALID_HANDLE_VALUE;
    }
    // The name is copied before the handle is made, so a buffer that is too small leaves no open
    // handle behind.
    if (!copy_name(all.front().name, lpszVolumeName, cchBufferLength)) {
        return INVALID_HANDLE_VALUE;
    }
    return make_handle<volume_search>(std::move(all), fail);
}

BOOL WINAPI FindNextVolumeW(HANDLE hFindVolume, LPWSTR lpszVolumeName, DWORD cchBufferLength) {
    auto* search = handle_cast<volume_search>(hFindVolume);
    if (search == nullptr) {
        SetLastError(6);  // ERROR_INVALID_HANDLE
        return FALSE;
    }
    // `next` equals the number of names already given out, so it compares directly with `after`. A
    // failure set beyond the end of the list never appears, since the list runs out first.
    if (search->fail && search->next >= search->fail->after) {
        SetLastError(search->fail->error);
        return FALSE;
    }
    if (search->next >= search->volumes.size()) {
        SetLastError(kNoMoreFiles);
        return FALSE;
    }
    if (!copy_name(search->volumes[search->next].name, lpszVolumeName, cchBufferLength)) {
        return FALSE;
    }
    // The position moves after a successful copy, so a caller whose buffer was too small can
    // repeat the call and get the same name.
    ++search->next;
    return TRUE;
}

BOOL WINAPI FindVolumeClose(HANDLE hFindVolume) {
    // Checks the kind of handle first, so that a handle of another kind is refused and not closed.
    if (handle_cast<volume_search>(hFindVolume) == nullptr) {
        SetLastError(6);
        return FALSE;
    }
    return CloseHandle(hFindVolume);
}

DWORD WINAPI QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax) {
    if (lpTargetPath == nullptr) {
        SetLastError(kInvalidParameter);
        return 0;
    }
    const std::vector<volume> all = current_volumes();
    std::wstring multi;
    // Without a name, the answer lists every volume name stripped to the form this call accepts,
    // each followed by a zero, with one more zero at the end.
    if (lpDeviceName == nullptr) {
        for (const auto& v : all) {
            std::wstring_view n = v.name;
            n.remove_prefix(n.starts_with(L"\\\\?\\") ? 4 : 0);
            if (!n.empty() && n.back() == L'\\') {
                n.remove_suffix(1);
            }
            multi.append(n);
            multi.push_back(L'\0');
        }
    } else {
        const std::wstring_view name(lpDeviceName);
        // A device name never carries the "\\?\" prefix or a trailing backslash.
        const volume* v = name.starts_with(L"\\\\?\\") || name.ends_with(L'\\')
                              ? nullptr
                              : find_volume(all, name);
        if (v == nullptr) {
            SetLastError(kFileNotFound);
            return 0;
        }
        multi = v->device;
        multi.push_back(L'\0');
    }
    multi.push_back(L'\0');
    // The size is in characters and includes the zeros: "\Device\LinuxMount36" needs 20 + 2 = 22.
    // Nothing is written when it does not fit.
    if (multi.size() > ucchMax) {
        SetLastError(kInsufficientBuffer);
        return 0;
    }
    std::memcpy(lpTargetPath, multi.data(), multi.size() * sizeof(WCHAR));
    return static_cast<DWORD>(multi.size());
}

BOOL WINAPI GetVolumePathNamesForVolumeNameW(LPCWSTR lpszVolumeName, LPWSTR lpszVolumePathNames,
                                             DWORD cchBufferLength, PDWORD lpcchReturnLength) {
    if (lpszVolumeName == nullptr) {
        SetLastError(kInvalidParameter);
        return FALSE;
    }
    const std::wstring_view name(lpszVolumeName);
    // find_volume would accept shorter spellings, so the full form with prefix and trailing
    // backslash is required here.
    if (!name.starts_with(L"\\\\?\\Volume{") || !name.ends_with(L"}\\")) {
        SetLastError(kInvalidName);
        return FALSE;
    }
    const std::vector<volume> all = current_volumes();
    const volume* v = find_volume(all, name);
    if (v == nullptr) {
        SetLastError(kFileNotFound);
        return FALSE;
    }
    std::wstring multi;
    for (const auto& p : v->paths) {
        multi.append(p);
        multi.push_back(L'\0');
    }
    multi.push_back(L'\0');
    // The needed length is stored before the buffer is checked, so a caller can pass NULL first
    // and allocate from the answer. The single path "/mnt/point/" needs 11 + 2 = 13 characters.
    if (lpcchReturnLength != nullptr) {
        *lpcchReturnLength = static_cast<DWORD>(multi.size());
    }
    if (lpszVolumePathNames == nullptr || multi.size() > cchBufferLength) {
        SetLastError(kMoreData);
        return FALSE;
    }
    std::memcpy(lpszVolumePathNames, multi.data(), multi.size() * sizeof(WCHAR));
    return TRUE;
}
}
