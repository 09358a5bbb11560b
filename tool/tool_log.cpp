/*
 * Connects the tool to the default logger and keeps logging trouble away from the run. Set-up
 * tries the log file first, then adds standard error, then writes the first line; each message
 * function afterwards fetches the default logger anew and does nothing without one. Exceptions are
 * swallowed in the message functions, while set-up reports its own in plain text on standard
 * error.
 */
#include "tool/tool_log.h"

#include "branding/data_folder.h"
#include "common/text.h"
#include "log/front_end.h"
#include "paths/separator.h"

#include <cstdio>
#include <string>

namespace ozm::tool {

namespace {

const log::Facility kFacility = facility_from_wide(L"dump");

// One plain line on standard error, for the moments when the logger cannot say it itself.
void report_without_log(const char* what, const char* reason) noexcept {
    // A null or empty reason is replaced, as a null pointer must not reach %s.
    std::fprintf(stderr, "ViveZeduded: %s: %s\n", what,
                 reason != nullptr && *reason != '\0' ? reason : "no reason given");
    std::fflush(stderr);
}

}  // namespace

log::Facility facility_from_wide(const wchar_t* name) noexcept {
    log::Facility facility;
    // An exception leaving a noexcept function would end the program, here even before main, since
    // kFacility is filled during static initialisation.
    try {
        facility.assign(to_narrow(name));
    } catch (...) {
    }
    return facility;
}

std::wstring log_file_path(const std::wstring& data_folder) {
    return data_folder + paths::separator + kLogFolderName + paths::separator + kLogFileName;
}

void set_up_tool_log() noexcept {
    std::wstring path;
    try {
        path = log_file_path(branding::GetDataFolder());
    } catch (const std::exception& e) {
        report_without_log("no log file, the data folder cannot be determined", e.what());
    } catch (...) {
        report_without_log("no log file, the data folder cannot be determined", nullptr);
    }

    try {
        // The path is still empty when the data folder lookup failed; standard error is then the
        // only output added.
        if (!path.empty()) {
            log::open_log_file(path.c_str());
        }
        log::add_log_stream(stderr);
    } catch (const std::exception& e) {
        report_without_log("no log, the log module cannot be had", e.what());
        // Returning here skips the arming line, as the set-up of the outputs did not finish.
        return;
    } catch (...) {
        report_without_log("no log, the log module cannot be had", nullptr);
        return;
    }
    log_arming();
}

void log_error_text(const log::Facility& facility, const std::wstring& text) noexcept {
    try {
        if (const auto logger = log::default_logger()) {
            // The text is passed as an argument, not as the format, so a percent sign in it is not
            // read as a conversion.
            logger->LogW(log::level::error, facility, L"%s", text.c_str());
        }
    } catch (...) {
    }
}

void log_arming() noexcept {
    try {
        if (const auto logger = log::default_logger()) {
            logger->LogW(log::level::info, kFacility, L"%s", L"Virivadove is arming.");
        }
    } catch (...) {
    }
}

void log_dump_success(std::int32_t pid, const std::wstring& dump_file) noexcept {
    try {
        if (const auto logger = log::default_logger()) {
            // The cast gives %d exactly an int, whatever type std::int32_t stands for.
            logger->LogW(log::level::info, kFacility, L"Successfully dumped process %d into '%s'",
                         static_cast<int>(pid), dump_file.c_str());
        }
    } catch (...) {
    }
}

void log_run_failure(const std::exception& failure) noexcept {
    try {
        if (const auto logger = log::default_logger()) {
            logger->LogExceptionW(log::level::fatal, kFacility, failure, L"%s",
                                  L"ViveZeduded failed");
        }
    } catch (...) {
    }
}

}  // namespace ozm::tool
