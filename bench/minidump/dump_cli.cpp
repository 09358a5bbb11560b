// `dump_cli PID FLAGS FILE`: one whole writer run as a separate process (start-up, capture,
// write, exit), so the benchmark can time it and read its peak memory.
#include <minidump/dump_process.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    ozm::minidump::dump_request request;
    request.flags = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
    const int fd = ::open(argv[3], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const auto s = ozm::minidump::dump_process(std::atoi(argv[1]), fd, request);
    ::close(fd);
    if (!s) {
        std::fprintf(stderr, "dump_cli: %s\n", s.message().c_str());
        return 1;
    }
    return 0;
}
