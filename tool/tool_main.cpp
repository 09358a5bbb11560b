#include "tool/tool_main.h"

#include "common/exceptions.h"
#include "tool/flood_control.h"
#include "tool/parse_options.h"
#include "tool/write_minidump.h"

#include <windows.h>

#include <exception>

namespace ozm::tool {

namespace {

constexpr int kNoDumpRequested = 3;
constexpr int kUnexpectedFailure = 1;

}  // namespace

int tool_main(int argc, wchar_t* argv[]) {
    // Libraries loaded later in the run are never searched for in the current directory.
    SetDllDirectoryW(L"");

    // The log set-up goes here, before the guarded region: the log file in the product's data
    // folder, standard error, and the arming line.

    try {
        const dump_options options = parse_options(argc, argv);
        if (options.pid == 0) {
            return kNoDumpRequested;
        }

        const std::wstring folder = GetParentFolder(options.dump_file);
        const std::int64_t elapsed =
            elapsed_minutes(current_file_time(), read_last_dump_time(folder));
        if (elapsed < static_cast<std::int64_t>(options.min_interval)) {
            // The flood-control notice is logged here.
            return 0;
        }

        write_minidump(options);
        // The success line is logged here, before the marker is created.
        create_marker();
        return 0;
    } catch (const ozm::exceptions::detail::base& e) {
        // Logged here at fatal, with the error's description.
        return e.code();
    } catch (const std::exception&) {
        // Logged here at fatal, with the exception's description.
        return kUnexpectedFailure;
    } catch (...) {
        // Logged here as an unhandled exception.
        return kUnexpectedFailure;
    }
}

}  // namespace ozm::tool
