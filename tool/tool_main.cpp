/*
 * Takes a run from its command line to its exit code: options are parsed, the age of the last dump
 * in the target folder is checked, and the run either stops there with 0 or writes the dump.
 * Success is logged and the marker created after write_minidump returns, because it reports
 * failure by throwing. The handlers turn such exceptions into a log entry and a return value.
 */
#include "tool/tool_main.h"

#include "common/exceptions.h"
#include "tool/flood_control.h"
#include "log/front_end.h"
#include "tool/parse_options.h"
#include "tool/tool_log.h"
#include "tool/write_minidump.h"

#include <windows.h>

#include <exception>

namespace ozm::tool {

namespace {

constexpr int kNoDumpRequested = 3;
constexpr int kUnexpectedFailure = 1;

const log::Facility kFacility = facility_from_wide(L"dump");

}  // namespace

int tool_main(int argc, wchar_t* argv[]) {
    // Libraries loaded later in the run are never searched for in the current directory.
    SetDllDirectoryW(L"");

    // Before the guarded region: a failure here costs the log, never the run.
    set_up_tool_log();

    try {
        const dump_options options = parse_options(argc, argv);
        if (options.pid == 0) {
            return kNoDumpRequested;
        }

        const std::wstring folder = GetParentFolder(options.dump_file);
        const std::int64_t elapsed =
            elapsed_minutes(current_file_time(), read_last_dump_time(folder));
        // The comparison is strict: with a min_interval of 10, an elapsed value of 9 stops the run
        // and 10 lets it dump.
        if (elapsed < static_cast<std::int64_t>(options.min_interval)) {
            log::make_log_stream(log::level::notice, kFacility)
                << L"Minimum interval between dumps (" << options.min_interval
                << L" minutes) was not yet reached " << "as last dump was created " << elapsed
                << " minutes ago. No dump was created.";
            return 0;
        }

        write_minidump(options);
        log_dump_success(options.pid, options.dump_file);
        create_marker();
        return 0;
    } catch (const ozm::exceptions::detail::base& e) {
        log_run_failure(e);
        return e.code();
    } catch (const std::exception& e) {
        log_run_failure(e);
        return kUnexpectedFailure;
    } catch (...) {
        log_error_text(kFacility, L"Unhandled exception occurred. Oops.");
        return kUnexpectedFailure;
    }
}

}  // namespace ozm::tool
