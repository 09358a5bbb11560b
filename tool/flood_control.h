// Flood control: the marker file "last.dump", whose last-write time is the time of the last
// successful dump, and the arithmetic that decides whether a new dump may be written.
//
//   std::uint64_t last = read_last_dump_time(GetParentFolder(options.dump_file));
//   if (elapsed_minutes(current_file_time(), last) < options.min_interval) return 0;  // skipped
//   ... write the dump ...
//   create_marker();
//
// Times are file times: 100-nanosecond intervals since 1 January 1601 UTC.
#pragma once

#include <cstdint>
#include <string>

namespace ozm::tool {

// The marker's name, read from the dump file's folder and written in the current directory.
inline constexpr const wchar_t* kMarkerName = L"last.dump";

// The text before the last backslash; without one, before the last forward slash; without
// either, the whole path. A backslash anywhere wins over a later forward slash.
std::wstring GetParentFolder(const std::wstring& path);

// The last-write time of "last.dump" in `folder`, or of "last.dump" in the current directory
// when `folder` is not an existing directory. 0 when the marker is missing or cannot be dated.
std::uint64_t read_last_dump_time(std::wstring folder);

// Now, from the C run time's clock, in whole seconds converted to file-time units.
std::uint64_t current_file_time();

// Whole minutes from `last` to `now`, truncated toward zero; negative when `last` lies ahead.
std::int64_t elapsed_minutes(std::uint64_t now, std::uint64_t last);

// Creates (or truncates, which refreshes its time) "last.dump" in the current directory.
// Failure is ignored: a missing marker only means that the next run dumps again.
void create_marker();

}  // namespace ozm::tool
