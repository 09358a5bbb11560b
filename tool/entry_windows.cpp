// The executable's entry on Windows: the wide entry function receives the command line as
// UTF-16 arguments and returns the run's exit code.
#include "tool/tool_main.h"

int wmain(int argc, wchar_t* argv[]) {
    return ozm::tool::tool_main(argc, argv);
}
