// The executable's entry on Windows: the wide entry function receives the command line as
// UTF-16 arguments, runs the tool, then the main-module exit list (which destroys the log module
// and closes the log file), and returns the run's exit code to the C run time.
#include "lifetime/main_at_exit.h"
#include "tool/tool_main.h"

int wmain(int argc, wchar_t* argv[]) {
    return ozm::main::run_wide_entry(argc, argv, &ozm::tool::tool_main);
}
