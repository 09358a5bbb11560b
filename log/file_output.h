// The file steps of a logger: opening or creating a log file so that it always starts with the
// UTF-8 byte order mark and never appears half-made under its final name, moving a full file
// aside to its ".old" name, and renaming an open file by its handle. The logger's OpenFile and
// write_to_file (logger.h) are built from these.
//
//   auto file = open_or_create_log_file(L"/var/log/app/tool.log", L"tool.log");
//   move_file_aside(file.get(), L"tool.log");   // now "tool.log.old", still open
//
// Names, all in the log file's own folder: the live file "name", short-lived "name.tmp.<GUID>"
// (a new file before it takes its name, a full file on its way aside), and "name.old", the
// previous file. Files are opened with delete, read and append-only access and full sharing, so
// that several processes can write one log: every write lands whole at the end of the file.
#pragma once

#include "log/file_handle.h"
#include "log/log_record.h"

#include <string>
#include <string_view>

namespace ozm::log::detail {

// The access and sharing every log file is opened with.
inline constexpr DWORD log_file_access = DELETE | FILE_READ_DATA | FILE_APPEND_DATA;
inline constexpr DWORD log_file_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The first three bytes of every log file.
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Opens the log file at `full_path` (whose final component is `file_name`), creating it when it
// does not exist: under a temporary name, with the byte order mark, then renamed into place
// without replacing. When another writer creates the file first, its file is opened instead. A
// file that does not start with the mark is moved aside and replaced by a fresh one. Raises
// ozm::exceptions::error with the last-error code when the file cannot be opened or created.
file_handle open_or_create_log_file(const std::wstring& full_path, const std::wstring& file_name);

// Creates the file under a temporary name in the same folder, writes the mark and renames it to
// `file_name` without replacing. Empty when a file of that name appeared meanwhile (another
// writer won the race); the temporary file is then removed.
file_handle create_log_file(const std::wstring& full_path, const std::wstring& file_name);

// Moves the open file to "file_name.old", replacing an older one, through a fresh temporary name.
// The renames' results are not checked: when the second one fails the file keeps the temporary
// name, when the first one fails it keeps its own.
void move_file_aside(HANDLE file, const std::wstring& file_name);

// Renames the open file to `new_name` in its own folder; true when the platform reports success.
// Raises ozm::exceptions::error: 87 for an invalid handle or a null name, 111 for a name of 260
// characters or more, the last-error code when the native rename call cannot be found.
bool rename_by_handle(HANDLE file, const wchar_t* new_name, bool replace);

// The bytes written for one record: its line and a line end, every "\n" as "\r\n".
std::string file_text(const LogRecord& record);

}  // namespace ozm::log::detail
