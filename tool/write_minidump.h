// Writes one minidump of the process a dump_options record names, into its dump file. Where the
// platform offers process snapshots the dump is taken from a snapshot, so the process runs on
// while it is written. The dump carries a comment stream ("Dumped by Ostrel", the user's comment,
// and a line for each failed attempt); a failed attempt is retried twice with less content.
//
//   try {
//       write_minidump(options);
//   } catch (const ozm::exceptions::error& e) {
//       return e.code();  // 4: process not opened, 5: file not created, 6: every attempt failed
//   }
#pragma once

#include "tool/dump_options.h"

#include <windows.h>
#include <dbghelp.h>

#include <cstdint>
#include <string>

namespace ozm::tool {

// Content flags of the first attempt for this record.
MINIDUMP_TYPE initial_dump_type(const dump_options& options);

// Flags cleared before the second attempt, and those cleared before the third.
inline constexpr DWORD kLimitedContentMask =
    MiniDumpWithTokenInformation | MiniDumpWithThreadInfo | MiniDumpWithFullMemoryInfo;
inline constexpr DWORD kMinimalContentMask = MiniDumpWithProcessThreadData |
                                             MiniDumpWithIndirectlyReferencedMemory |
                                             MiniDumpWithUnloadedModules | MiniDumpWithFullMemory;

// The comment a dump starts with: "Dumped by Ostrel", then "\r\n" and `comment` if it is not empty.
std::wstring initial_comment(const std::wstring& comment);

// Answers the writer's question whether the handle it was given is a snapshot: it is (S_FALSE),
// since this callback is passed only with snapshot handles. Every callback returns TRUE.
BOOL CALLBACK minidump_callback(PVOID param, PMINIDUMP_CALLBACK_INPUT input,
                                PMINIDUMP_CALLBACK_OUTPUT output);

// Opens the process, creates the dump file and writes the dump in up to three attempts. Raises
// ozm::exceptions::error with code 4 (process), 5 (file) or 6 (all attempts failed). The file of
// a dump whose attempts all failed stays as the last attempt left it.
void write_minidump(dump_options options);

}  // namespace ozm::tool
