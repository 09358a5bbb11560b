// The read-only registry over registry files. Each root has its file (machine.reg serves
// HKEY_LOCAL_MACHINE, user.reg HKEY_CURRENT_USER); the parsed files are kept process-wide and read
// again when a file changes on disk (its identity, size or time). An open key holds the parsed
// file it came from, so a reload never pulls a tree from under it.
#include "registry_file.h"

#include <platform/testing_registry.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace ozm::platform::registry {
namespace {

// Answers registry open, query and close calls from trees parsed out of text files, and refuses
// access that asks to write. A call on a predefined root goes through current_file, which stats
// the root's file and has load parse it again only when its path or signature differs from the
// cached one; a call on an opened key goes to the key_handle behind the HKEY. A loaded_file is not
// modified once load has returned it, so slots and handles share it by shared_ptr. One mutex
// guards the slots, the folder override and the table of live keys, and the helpers that touch
// them expect it to be held.
constexpr LSTATUS kSuccess = 0;
constexpr LSTATUS kFileNotFound = 2;
constexpr LSTATUS kAccessDenied = 5;
constexpr LSTATUS kInvalidHandle = 6;
constexpr LSTATUS kInvalidParameter = 87;
constexpr LSTATUS kMoreData = 234;
constexpr LSTATUS kBadDatabase = 1009;  // ERROR_BADDB: the registry file is damaged

// Access bits that ask to change the registry.
constexpr REGSAM kWriteAccess = 0x0002 | 0x0004 | 0x0020 | 0x00010000 | 0x00040000 | 0x00080000;

// The default values describe a missing file, so two missing files compare equal and an absent
// file is not loaded again on each call.
struct file_signature {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtime_sec = 0;
    long mtime_nsec = 0;
    bool operator==(const file_signature&) const = default;
};

// One file as read: its tree and how reading it went.
struct loaded_file {
    file_signature signature;
    registry_tree tree;
    LSTATUS open_error = kSuccess;  // the error every open under this root reports
};

struct root_slot {
    const wchar_t* root_name;
    const char* file_name;
    // The path `file` was read from; comparing it catches a change of folder even when the slot
    // already holds a parse.
    std::string path;
    std::shared_ptr<const loaded_file> file;
};

// `file` keeps alive the tree that `key` points into, so both must come from the same parse. `key`
// may also be the static empty root, which belongs to no parse.
struct key_handle {
    std::shared_ptr<const loaded_file> file;
    const registry_key* key;
};

// A function-local static is built on first use, so a registry call made while other globals are
// still being constructed finds it ready. The accessors below work the same way.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

std::string& folder_override() {
    static std::string folder;
    return folder;
}

// Open keys, owned here; an HKEY is the address of one of them.
std::unordered_map<key_handle*, std::unique_ptr<key_handle>>& live_keys() {
    static std::unordered_map<key_handle*, std::unique_ptr<key_handle>> keys;
    return keys;
}

// The order and the count matter: slot_of takes index 0 for the machine and 1 for the user, and
// the testing functions loop over exactly two slots.
root_slot* slots() {
    static root_slot s[] = {{L"HKEY_LOCAL_MACHINE", "machine.reg", {}, {}},
                            {L"HKEY_CURRENT_USER", "user.reg", {}, {}}};
    return s;
}

// The test override wins, then a non-empty environment variable, then the fixed folder. This runs
// on each lookup, so a changed variable takes effect at the next call on a root.
std::string registry_folder() {
    if (!folder_override().empty()) {
        return folder_override();
    }
    const char* env = std::getenv("OZM_REGISTRY_ROOT");
    return env != nullptr && *env != '\0' ? env : "/etc/ozm/registry";
}

LSTATUS error_from_errno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return kFileNotFound;
        case EACCES:
        case EPERM:
            return kAccessDenied;
        default:
            return kBadDatabase;
    }
}

// Does not return null: a failure is stored in open_error, and the result is cached like any
// other, so the same error is reported until the path or signature changes.
std::shared_ptr<const loaded_file> load(const std::string& path, const file_signature& sig) {
    auto file = std::make_shared<loaded_file>();
    file->signature = sig;
    if (!sig.exists) {
        return file;  // no file: a root without keys
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        file->open_error = error_from_errno(errno);
        return file;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    bool too_large = false;
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            file->open_error = error_from_errno(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        // Checked before the chunk is appended, so `bytes` never grows past the limit even if the
        // file grows while it is read.
        if (bytes.size() + static_cast<std::size_t>(n) > max_registry_file_size) {
            too_large = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    // After a read error the bytes gathered so far are dropped, so a partly read file is not
    // parsed as if it were whole.
    if (file->open_error != kSuccess) {
        return file;
    }
    if (too_large) {
        file->tree.damaged = true;
        file->tree.problems.push_back({0, "file too large"});
    } else {
        parse_registry_file(bytes, file->tree);
    }
    if (file->tree.damaged) {
        file->open_error = kBadDatabase;
    }
    return file;
}

// The current parse of a root's file, read again when the file changed. Called under the lock.
std::shared_ptr<const loaded_file> current_file(root_slot& slot) {
    const std::string path = registry_folder() + "/" + slot.file_name;
    file_signature sig;
    struct stat st {};
    // The signature is taken before the file is read. If the file is replaced in between, the
    // stored signature is the older one, and the next call sees a difference and reads again.
    if (::stat(path.c_str(), &st) == 0) {
        sig = {true,
               st.st_dev,
               st.st_ino,
               st.st_size,
               static_cast<long>(st.st_mtim.tv_sec),
               static_cast<long>(st.st_mtim.tv_nsec)};
    }
    if (!slot.file || slot.path != path || !(slot.file->signature == sig)) {
        slot.path = path;
        slot.file = load(path, sig);
    }
    return slot.file;
}

root_slot* slot_of(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) {
        return &slots()[0];
    }
    if (root == HKEY_CURRENT_USER) {
        return &slots()[1];
    }
    return nullptr;
}

// Covers more than slot_of does: HKEY_CLASSES_ROOT and HKEY_USERS are valid handles here but have
// no slot, so callers must check slot_of for null.
bool is_predefined(HKEY key) {
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT ||
           key == HKEY_USERS;
}

// Follows `path` below `start`; nullptr when an element is missing.
const registry_key* descend(const registry_key* start, std::wstring_view path) {
    if (path.empty()) {
        return start;
    }
    std::vector<std::wstring_view> elements;
    if (!split_key_path(path, elements)) {
        return nullptr;
    }
    const registry_key* key = start;
    for (const auto& e : elements) {
        if (key == nullptr) {
            break;
        }
        key = key->child(e);
    }
    return key;
}

// "SOFTWARE\X" read through the 32-bit view: "SOFTWARE\WOW6432Node\X". Keys that a file records
// only in the shared location are still found there.
const registry_key* descend_32(const registry_key* root, std::wstring_view path) {
    constexpr std::wstring_view software = L"SOFTWARE";
    // The backslash must sit right after the eight letters: "software\X" matches whatever its
    // case, while "SOFTWAREX\Y" has an X at index 8 and is left alone.
    if (path.size() > software.size() && path[software.size()] == L'\\' &&
        fold_name(path.substr(0, software.size())) == fold_name(software)) {
        std::wstring redirected =
            std::wstring(software) + L"\\WOW6432Node" + std::wstring(path.substr(software.size()));
        if (const registry_key* key = descend(root, redirected)) {
            return key;
        }
    }
    return descend(root, path);
}

// The caller's value is only looked up as an address and not dereferenced until the table confirms
// it, so a closed or made-up handle yields nullptr instead of a bad read.
key_handle* live_handle(HKEY key) {
    auto* handle = reinterpret_cast<key_handle*>(key);
    return live_keys().count(handle) != 0 ? handle : nullptr;
}

}  // namespace
}  // namespace ozm::platform::registry

namespace ozm::platform::testing {

void set_registry_folder(const std::string& folder) {
    std::lock_guard guard(registry::lock());
    registry::folder_override() = folder;
    // Dropping the cached parses forces a fresh read from the new folder; keys already open keep
    // their own reference to the old parse.
    for (int i = 0; i < 2; ++i) {
        registry::slots()[i].file.reset();
    }
}

std::vector<std::string> registry_problems() {
    std::lock_guard guard(registry::lock());
    std::vector<std::string> out;
    for (int i = 0; i < 2; ++i) {
        auto& slot = registry::slots()[i];
        // Loads or refreshes the file first, so problems are listed even if no key was opened. An
        // entry reads like "machine.reg:3: key path with an empty element".
        const auto file = registry::current_file(slot);
        for (const auto& p : file->tree.problems) {
            out.push_back(std::string(slot.file_name) + ":" + std::to_string(p.line) + ": " +
                          p.reason);
        }
    }
    return out;
}

}  // namespace ozm::platform::testing

using namespace ozm::platform::registry;

extern "C" {

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult) {
    (void)ulOptions;
    if (phkResult == nullptr) {
        return kInvalidParameter;
    }
    if ((samDesired & kWriteAccess) != 0) {
        return kAccessDenied;
    }
    const std::wstring_view sub = lpSubKey != nullptr ? lpSubKey : L"";
    std::lock_guard guard(lock());
    std::shared_ptr<const loaded_file> file;
    const registry_key* found = nullptr;
    if (is_predefined(hKey)) {
        root_slot* slot = slot_of(hKey);
        if (slot == nullptr) {
            return kFileNotFound;  // roots without a file have no keys
        }
        file = current_file(*slot);
        if (file->open_error != kSuccess) {
            return file->open_error;
        }
        auto it = file->tree.roots.find(fold_name(slot->root_name));
        // Stands in for a root the file does not mention, or whose file is missing, so opening the
        // root itself with an empty subkey still succeeds while any subkey is not found.
        static const registry_key empty_root;
        const registry_key* root = it != file->tree.roots.end() ? &it->second : &empty_root;
        const bool view_32 = (samDesired & KEY_WOW64_32KEY) != 0 && hKey == HKEY_LOCAL_MACHINE;
        found = view_32 ? descend_32(root, sub) : descend(root, sub);
    } else {
        key_handle* parent = live_handle(hKey);
        if (parent == nullptr) {
            return kInvalidHandle;
        }
        file = parent->file;
        // A relative open stays in the parent's parse, even if the file has changed since; only
        // opens from a predefined root see the new content.
        found = descend(parent->key, sub);
    }
    if (found == nullptr) {
        return kFileNotFound;
    }
    // Only the key being opened is tested: a bad value in a parent key does not block its subkeys.
    if (found->damaged) {
        return kBadDatabase;
    }
    auto handle = std::make_unique<key_handle>(key_handle{file, found});
    *phkResult = reinterpret_cast<HKEY>(handle.get());
    // The table takes ownership under the handle's own address, which is the value already given
    // to the caller; RegCloseKey must erase it to free it.
    live_keys().emplace(handle.get(), std::move(handle));
    return kSuccess;
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
        return kInvalidParameter;
    }
    std::lock_guard guard(lock());
    const registry_key* key = nullptr;
    // Holds the root's parse for the rest of the call, since `key` points into it.
    std::shared_ptr<const loaded_file> keep;
    if (is_predefined(hKey)) {
        root_slot* slot = slot_of(hKey);
        if (slot == nullptr) {
            return kFileNotFound;
        }
        keep = current_file(*slot);
        if (keep->open_error != kSuccess) {
            return keep->open_error;
        }
        auto it = keep->tree.roots.find(fold_name(slot->root_name));
        if (it == keep->tree.roots.end()) {
            return kFileNotFound;
        }
        key = &it->second;
    } else {
        key_handle* handle = live_handle(hKey);
        if (handle == nullptr) {
            return kInvalidHandle;
        }
        key = handle->key;
    }
    // A null name means the default value, which the parser stores under the empty name for '@'
    // lines.
    auto it = key->values.find(fold_name(lpValueName != nullptr ? lpValueName : L""));
    if (it == key->values.end()) {
        return kFileNotFound;
    }
    const registry_value& value = it->second;
    if (lpType != nullptr) {
        *lpType = value.type;
    }
    const auto size = static_cast<DWORD>(value.data.size());
    if (lpcbData == nullptr) {
        return kSuccess;
    }
    if (lpData == nullptr) {
        *lpcbData = size;
        return kSuccess;
    }
    // Sizes are in bytes. For an 8-byte value and a 4-byte buffer, the caller gets 8 and
    // kMoreData, the type is already set, and nothing is copied.
    if (*lpcbData < size) {
        *lpcbData = size;
        return kMoreData;
    }
    if (size != 0) {
        std::memcpy(lpData, value.data.data(), size);
    }
    *lpcbData = size;
    return kSuccess;
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    if (is_predefined(hKey)) {
        return kSuccess;
    }
    std::lock_guard guard(lock());
    key_handle* handle = live_handle(hKey);
    if (handle == nullptr) {
        return kInvalidHandle;
    }
    // Destroys the key_handle and its reference to the parse; an outdated tree is freed when its
    // last key closes.
    live_keys().erase(handle);
    return kSuccess;
}
}
