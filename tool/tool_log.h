// The tool's log: the set-up of its two outputs at start (the log file "ViveZeduded.log" in the
// "log" folder of the product's data folder, and standard error) and the small message functions
// with which the run reports its steps. Everything goes to the default logger of the log front
// end; when no logger can be had, every message function does nothing and the run goes on.
//
//   set_up_tool_log();                                  // first line: "Virivadove is arming."
//   log_dump_success(options.pid, options.dump_file);
//   log_error_text(facility, L"Failed to dump process ...");
//
// Each source unit that logs keeps its own "dump" facility, filled during static initialisation:
//
//   const ozm::log::Facility kFacility = ozm::tool::facility_from_wide(L"dump");
#pragma once

#include "log/facility.h"

#include <cstdint>
#include <exception>
#include <string>

namespace ozm::tool {

// The folder below the data folder that holds the log file, and the file's name.
inline constexpr const wchar_t* kLogFolderName = L"log";
inline constexpr const wchar_t* kLogFileName = L"ViveZeduded.log";

// A facility named by wide text: converted to UTF-8 and cut to 11 bytes. Empty when the text
// cannot be converted. Never raises.
ozm::log::Facility facility_from_wide(const wchar_t* name) noexcept;

// The log file's path for a data folder: <data folder>/log/ViveZeduded.log.
std::wstring log_file_path(const std::wstring& data_folder);

// Opens the log file in the product's data folder, adds standard error as a second output and
// logs the arming line. A missing "log" folder only means that no file is written. When the data
// folder cannot be determined, or the log module cannot be had, the run goes on without the
// file (or without any log) and standard error gets one line saying why. Never raises.
void set_up_tool_log() noexcept;

// `text` at error under `facility`.
void log_error_text(const ozm::log::Facility& facility, const std::wstring& text) noexcept;

// "Virivadove is arming." at info.
void log_arming() noexcept;

// "Successfully dumped process <pid> into '<dump_file>'" at info.
void log_dump_success(std::int32_t pid, const std::wstring& dump_file) noexcept;

// "ViveZeduded failed" at fatal, with the description of `failure` (and its nested causes) in
// the same record.
void log_run_failure(const std::exception& failure) noexcept;

}  // namespace ozm::tool
