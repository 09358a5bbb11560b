// The tool's command line: the options description and the parser that turns a wide argument
// vector into one dump_options record.
//
//   dump_options options = parse_options(argc, argv);  // argv[0] is the program's own name
//
// Every problem with the command line (an unknown, ambiguous, repeated or malformed option, a
// value of the wrong type, a missing required option) raises one ozm::exceptions::error with
// code 3 whose nested exception is the cause. --help prints the usage to standard output and
// returns the all-zero record.
#pragma once

#include "tool/dump_options.h"

#include <boost/program_options/options_description.hpp>

namespace ozm::tool {

// The options in the order the usage lists them, under the caption "Command-line usage".
boost::program_options::options_description make_options_description();

// Parses argv[1..argc-1]. Raises ozm::exceptions::error (code 3, cause nested) on failure.
dump_options parse_options(int argc, const wchar_t* const argv[]);

}  // namespace ozm::tool
