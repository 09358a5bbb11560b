// The front end of the logging library: the free functions through which the tool and the other
// libraries log. Everything goes to the process's default logger, owned by the log module, which
// is created on first use. Calls made before set-up, or when the module cannot be had, do no
// harm: their records wait in the logger's pending queue for the file, or are dropped.
//
//   ozm::log::open_log_file((data_folder + L"/log/" + L"ViveZeduded.log").c_str());
//   ozm::log::add_log_stream(stderr);
//   if (auto logger = ozm::log::default_logger()) {
//       logger->LogW(ozm::log::level::info, facility, L"%s", L"Virivadove is arming.");
//   }
//   ozm::log::make_log_stream(ozm::log::level::notice, facility) << L"pid " << pid;
#pragma once

#include "log/facility.h"
#include "log/ilogger.h"
#include "log/log_level.h"
#include "log/log_stream.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace ozm::log {

// The maximum size at which open_log_file rotates the file: 4 MiB.
inline constexpr std::int64_t front_end_max_file_size = 0x400000;

// The default logger, or an empty pointer when the module or its logger cannot be had. Never
// raises.
std::shared_ptr<ILogger> default_logger() noexcept;

// The default logger's file becomes `path`: records at info and above, rotated above 4 MiB. A
// file that cannot be opened is not reported (the logger stays without one); a failure to obtain
// the log module is raised.
void open_log_file(const wchar_t* path);

// The default logger also writes records at info and above to `stream`, which the caller keeps
// open. A failure to obtain the log module is raised.
void add_log_stream(std::FILE* stream);

// A builder of one record for the default logger (which emits nothing without a logger).
LogStream make_log_stream(LogLevel level, const Facility& facility);

}  // namespace ozm::log
