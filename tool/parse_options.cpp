#include "tool/parse_options.h"

#include "common/exceptions.h"

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>

#include <cstdint>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace po = boost::program_options;

namespace ozm::tool {

namespace {

// Required options, examined in this order; the first one missing stops the check.
constexpr const char* kRequired[] = {"pid", "exception_ptr", "thread_id", "dump_file"};

constexpr std::int32_t kMissingArguments = 160;
constexpr std::int32_t kCommandLineError = 3;
constexpr std::int32_t kDefaultMinInterval = 60;

// Reads the address as hexadecimal with the stream's own rules: leading blanks skipped, an
// optional 0x prefix, stopping at the first character that is not a hexadecimal digit. A text
// without any digit, or a number wider than 64 bits, leaves the result at 0 (no exception
// information) instead of the stream's failure value.
std::uint64_t parse_address(const std::string& text) {
    std::stringstream stream;
    stream << text;
    stream.setf(std::ios::hex, std::ios::basefield);
    std::uint64_t value = 0;
    if (!(stream >> value)) {
        return 0;
    }
    return value;
}

// The option library refuses a value left empty after the equals sign ("--comment="); handed over
// as the option followed by an empty value, the same command line means what it says. Every other
// argument passes unchanged.
std::vector<std::wstring> split_empty_values(int argc, const wchar_t* const argv[]) {
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) {
        std::wstring argument = argv[i];
        const bool empty_value = argument.size() > 3 && argument.compare(0, 2, L"--") == 0 &&
                                 argument.back() == L'=' &&
                                 argument.find(L'=') == argument.size() - 1;
        if (empty_value) {
            argument.pop_back();
            arguments.push_back(std::move(argument));
            arguments.emplace_back();
        } else {
            arguments.push_back(std::move(argument));
        }
    }
    return arguments;
}

}  // namespace

po::options_description make_options_description() {
    po::options_description description("Command-line usage");
    description.add_options()                            //
        ("pid", po::value<int>(), "process ID to dump")  //
        ("exception_ptr", po::value<std::string>(),
         "address of the exception pointers structure")                         //
        ("thread_id", po::value<int>(), "thread ID that caused the exception")  //
        ("dump_level", po::value<int>(),
         "amount of information to include in minidump. 0 - default, 1 - full memory.")  //
        ("handle_data", po::value<int>(),
         "create dump containing process handle information")  //
        ("data_segs", po::value<int>(),
         "create dump containing data segments information")                              //
        ("dump_file", po::wvalue<std::wstring>(), "filename of dump to generate")         //
        ("comment", po::wvalue<std::wstring>(), "optional comment to include into dump")  //
        ("min_interval", po::value<int>(),
         "flood control - minimal interval in minutes to elapse since saving last dump. "
         "Default is 60.")  //
        ("help", "this, obviously");
    return description;
}

dump_options parse_options(int argc, const wchar_t* const argv[]) {
    const po::options_description description = make_options_description();
    try {
        po::variables_map map;
        po::store(po::wcommand_line_parser(split_empty_values(argc, argv))
                      .options(description)
                      .style(po::command_line_style::default_style)
                      .run(),
                  map);
        po::notify(map);

        if (map.count("help") != 0) {
            std::cout << description << "\n";
            return dump_options{};
        }

        for (const char* name : kRequired) {
            if (map.count(name) == 0) {
                throw ozm::exceptions::error(kMissingArguments, "Not enough arguments supplied");
            }
        }

        dump_options options;
        if (map.count("comment") != 0) {
            options.comment = map["comment"].as<std::wstring>();
        }
        options.pid = map["pid"].as<int>();
        options.thread_id = map["thread_id"].as<int>();
        options.dump_file = map["dump_file"].as<std::wstring>();

        if (map.count("dump_level") != 0) {
            options.dump_level = map["dump_level"].as<int>();
        }
        options.min_interval =
            map.count("min_interval") != 0 ? map["min_interval"].as<int>() : kDefaultMinInterval;
        if (map.count("handle_data") != 0) {
            options.handle_data = map["handle_data"].as<int>() != 0;
        }
        if (map.count("data_segs") != 0) {
            options.data_segs = map["data_segs"].as<int>() != 0;
        }

        options.exception_ptr = parse_address(map["exception_ptr"].as<std::string>());
        return options;
    } catch (const std::exception&) {
        std::throw_with_nested(
            ozm::exceptions::error(kCommandLineError, "Error: Argument parsing failed "));
    }
}

}  // namespace ozm::tool
