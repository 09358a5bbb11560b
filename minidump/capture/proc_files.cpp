/*
 * Loads small text files whole and picks single values out of them by position or by key.
 * read_file does the only I/O; read_stat_fields passes its text to split_stat, whose fields
 * stat_number then turns into numbers, while status_value searches text that the caller already
 * holds. Apart from the errno that read_file can report, missing or malformed input comes back as
 * an empty result or 0, so a caller cannot tell a real 0 from a missing field.
 */
#include "minidump/capture/proc_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ozm::minidump::proc {

std::optional<std::string> read_file(const std::string& path, int* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return std::nullopt;
    }
    std::string out;
    char buffer[16384];
    for (;;) {
        // Files in /proc report a size of 0, so the end is known only from a read that returns 0.
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            if (error != nullptr) {
                *error = errno;
            }
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::vector<std::string> split_stat(std::string_view line) {
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return {};
    }
    std::vector<std::string> fields;
    // Drops the space before the parenthesis: for "42 (a b) S", open is 3 and the pid is the first
    // 2 characters.
    fields.emplace_back(line.substr(0, open == 0 ? 0 : open - 1));
    fields.emplace_back(line.substr(open + 1, close - open - 1));
    std::string_view rest = line.substr(close + 1);
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return fields;
}

std::vector<std::string> read_stat_fields(const std::string& path) {
    const auto text = read_file(path);
    return text ? split_stat(*text) : std::vector<std::string>{};
}

std::uint64_t stat_number(const std::vector<std::string>& fields, std::size_t index) {
    if (index >= fields.size()) {
        return 0;
    }
    std::uint64_t value = 0;
    for (char c : fields[index]) {
        // A sign counts as malformed too, so a field such as "-1" gives 0.
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string status_value(std::string_view status, std::string_view key) {
    std::size_t at = 0;
    while (at < status.size()) {
        const auto end = status.find('\n', at);
        std::string_view line = status.substr(at, end == std::string_view::npos ? end : end - at);
        // The colon must follow the key directly, so that "Seccomp" does not match a
        // "Seccomp_filters:" line.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == ':') {
            line.remove_prefix(key.size() + 1);
            const auto first = line.find_first_not_of(" \t");
            if (first == std::string_view::npos) {
                return {};
            }
            const auto last = line.find_last_not_of(" \t\r");
            return std::string(line.substr(first, last - first + 1));
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return {};
}

}  // namespace ozm::minidump::proc
