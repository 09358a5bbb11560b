// A second process for the logging tests: appends numbered lines to a log file.
//   log_file_writer <path> <count> <maximum size> <tag>
// writes "<tag> 0" to "<tag> <count - 1>" at info, through a logger of its own, and exits 0.
#include "log/logger.h"

#include "common/text.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: log_file_writer <path> <count> <maximum size> <tag>\n");
        return 2;
    }
    const std::wstring path = ozm::to_wide(argv[1]);
    const long count = std::strtol(argv[2], nullptr, 10);
    const long long max_size = std::strtoll(argv[3], nullptr, 10);
    const ozm::log::Facility facility("writer");
    auto logger = std::make_shared<ozm::log::Logger>();
    logger->SetDebuggerLevel(ozm::log::level::off);
    logger->OpenFile(path.c_str(), max_size, ozm::log::level::info);
    for (long i = 0; i < count; ++i) {
        logger->Log(ozm::log::level::info, facility, "%s %ld", argv[4], i);
    }
    return 0;
}
