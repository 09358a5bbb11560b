// The run driver: one run of the tool from its wide command line to its exit code.
//
//   int wmain(int argc, wchar_t* argv[]) { return ozm::tool::tool_main(argc, argv); }
//
// Exit codes: 0 the dump was written or flood control skipped it; 3 help, a pid of 0 or a
// command-line error; 4 the process could not be opened; 5 the dump file could not be created;
// 6 every dump attempt failed; another error of the tool's family returns its own code; any
// other failure returns 1.
#pragma once

namespace ozm::tool {

int tool_main(int argc, wchar_t* argv[]);

}  // namespace ozm::tool
