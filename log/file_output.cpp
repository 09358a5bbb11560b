/*
 * Opens, creates and renames log files through the Win32 API, using a native call for renames so
 * that the file can stay open. open_or_create_log_file drives the rest: it tries the existing
 * name, falls back to create_log_file when there is none, checks the first three bytes and moves
 * an unmarked file aside before trying again. The steps share no state in memory, only the handle
 * and the folder's contents. Other processes may act between two steps, which is why a lost rename
 * leads to another round.
 */
#include "log/file_output.h"

#include "common/exceptions.h"
#include "common/random.h"
#include "log/line_format.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cwchar>

namespace ozm::log::detail {
namespace {

// The documented rename record with room for a name of up to 259 characters. With two-byte
// characters it is 540 bytes, passed as 544 (a multiple of 8).
constexpr std::size_t rename_name_capacity = 260;
struct rename_record {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[rename_name_capacity];
};
static_assert(offsetof(rename_record, ReplaceIfExists) ==
              offsetof(FILE_RENAME_INFORMATION, ReplaceIfExists));
static_assert(offsetof(rename_record, RootDirectory) ==
              offsetof(FILE_RENAME_INFORMATION, RootDirectory));
static_assert(offsetof(rename_record, FileNameLength) ==
              offsetof(FILE_RENAME_INFORMATION, FileNameLength));
static_assert(offsetof(rename_record, FileName) == offsetof(FILE_RENAME_INFORMATION, FileName));
// Eight-byte handles give the offsets 0, 8, 16 and 20; with four-byte handles the name would start
// at 12, so such a target stops compiling here.
static_assert(offsetof(rename_record, FileName) == 20);
static_assert(sizeof(WCHAR) != 2 || sizeof(rename_record) == 544,
              "the rename record is passed with 544 bytes");

using set_information_file = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                              FILE_INFORMATION_CLASS);

// Call it directly after the failing call, because another platform call in between may overwrite
// the last-error code.
[[noreturn]] void raise_last_error(const char* what) {
    throw exceptions::error(static_cast<std::int32_t>(GetLastError()), "%s", what);
}

// On failure the result is empty and the last-error code is still that of CreateFileW, which the
// callers read.
file_handle open_log(const std::wstring& path, DWORD disposition) {
    return file_handle(CreateFileW(path.c_str(), log_file_access, log_file_sharing, nullptr,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Whether the file begins with the byte order mark; bytes that are not there count as zero.
bool starts_with_mark(HANDLE file) {
    char head[3] = {0, 0, 0};
    DWORD read = 0;
    // The zero offset makes the read start at the beginning wherever the file position is. With an
    // explicit offset, reading an empty file fails with ERROR_HANDLE_EOF, which is accepted below
    // and leaves the zeros in place.
    OVERLAPPED at_start{};
    if (!ReadFile(file, head, sizeof head, &read, &at_start) &&
        GetLastError() != ERROR_HANDLE_EOF) {
        raise_last_error("ReadFile");
    }
    // The explicit size compares all three bytes, so a file holding only EF BB compares as EF BB
    // 00 and has no mark.
    return std::string_view(head, sizeof head) == byte_order_mark;
}

// Each round either opens a file with the mark or changes what lies under the name (creates it,
// or moves a file without the mark aside); a name that keeps changing under us, or a file that
// cannot be moved aside, ends the attempts.
constexpr int max_open_rounds = 4;

}  // namespace

file_handle create_log_file(const std::wstring& full_path, const std::wstring& file_name) {
    const std::wstring temporary = full_path + L".tmp." + make_guid_text();
    file_handle file = open_log(temporary, CREATE_NEW);
    if (!file) {
        raise_last_error("CreateFileW");
    }
    bool placed = false;
    try {
        DWORD written = 0;
        if (!WriteFile(file.get(), byte_order_mark.data(),
                       static_cast<DWORD>(byte_order_mark.size()), &written, nullptr)) {
            raise_last_error("WriteFile");
        }
        // The mark is written before the rename, so whoever opens the final name finds it already
        // there.
        placed = rename_by_handle(file.get(), file_name.c_str(), false);
    } catch (...) {
        // Placement has not happened on this path, so the temporary name is still the file's own.
        // Closing first lets the delete take effect without waiting for our handle, and the
        // exception already carries its error code.
        file.reset();
        DeleteFileW(temporary.c_str());
        throw;
    }
    if (!placed) {
        // After the reset the handle returned below is empty, which tells the caller to look at
        // the name again.
        file.reset();
        DeleteFileW(temporary.c_str());
    }
    return file;
}

bool rename_by_handle(HANDLE file, const wchar_t* new_name, bool replace) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll");
    if (ntdll == nullptr) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()), "GetModuleHandleW (%s)",
                                "ntdll");
    }
    FARPROC found = GetProcAddress(ntdll, "NtSetInformationFile");
    if (found == nullptr) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()), "GetProcAddress (%s)",
                                "NtSetInformationFile");
    }
    if (!file_handle::valid(file) || new_name == nullptr) {
        throw exceptions::error(ERROR_INVALID_PARAMETER);
    }
    const std::size_t length = std::wcslen(new_name);
    if (length >= rename_name_capacity) {
        throw exceptions::error(ERROR_BUFFER_OVERFLOW);
    }
    // Zero-filled, so the unused part of the name buffer, passed along with the rest, holds no
    // leftover stack contents.
    rename_record record{};
    record.ReplaceIfExists = replace ? TRUE : FALSE;
    // With no root directory and a bare name, the file is renamed within the folder it is in.
    record.RootDirectory = nullptr;
    // Counted in bytes without a terminator: "tool.log" has 8 characters and gives 16.
    record.FileNameLength = static_cast<ULONG>(length * sizeof(WCHAR));
    std::wmemcpy(record.FileName, new_name, length);

    const auto set_information =
        reinterpret_cast<set_information_file>(reinterpret_cast<void (*)()>(found));
    IO_STATUS_BLOCK status_block{};
    // The native call answers with a status instead of setting the last-error code; zero is
    // success, and any other status becomes false.
    return set_information(file, &status_block, &record, static_cast<ULONG>(sizeof record),
                           FileRenameInformation) == 0;
}

void move_file_aside(HANDLE file, const std::wstring& file_name) {
    // This first step already frees the live name, so a new log file can be created even if the
    // ".old" name cannot be replaced.
    rename_by_handle(file, (file_name + L".tmp." + make_guid_text()).c_str(), true);
    rename_by_handle(file, (file_name + L".old").c_str(), true);
}

file_handle open_or_create_log_file(const std::wstring& full_path, const std::wstring& file_name) {
    // An unmarked file normally takes two rounds: the first moves it aside, the second finds no
    // file, creates one and returns it. The handle of a round is closed before the next begins.
    for (int round = 0; round < max_open_rounds; ++round) {
        file_handle file = open_log(full_path, OPEN_EXISTING);
        if (!file) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) {
                raise_last_error("CreateFileW");
            }
            file = create_log_file(full_path, file_name);
            if (!file) {
                continue;  // another writer created it meanwhile: open theirs
            }
        }
        if (starts_with_mark(file.get())) {
            return file;
        }
        move_file_aside(file.get(), file_name);
    }
    throw exceptions::error(ERROR_ALREADY_EXISTS, "The log file cannot be replaced");
}

std::string file_text(const LogRecord& record) {
    const std::string line = format_line(record);
    std::string text;
    text.reserve(line.size() + 2);
    std::size_t start = 0;
    // "a\nb" becomes "a\r\nb\r\n". An empty line from format_line still yields one line end.
    for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', start)) {
        text.append(line, start, at - start);
        text += "\r\n";
        start = at + 1;
    }
    text.append(line, start, std::string::npos);
    text += "\r\n";
    return text;
}

}  // namespace ozm::log::detail
