/*
 * Turns the text of a maps file into mapping records, one line at a time. parse_maps cuts the text
 * at newlines, and parse_line consumes each line from the left through hex and skip, which shorten
 * the view only when they match. A line enters the result only if its fields up to the inode
 * parse, and the order of the text is kept, which the binary search in stack_range relies on.
 */
#include "minidump/capture/proc_maps.h"

#include <charconv>

namespace ozm::minidump {

namespace {

bool hex(std::string_view& s, std::uint64_t& value) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (ec != std::errc() || p == s.data()) {
        return false;
    }
    s.remove_prefix(static_cast<std::size_t>(p - s.data()));
    return true;
}

bool skip(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) {
        return false;
    }
    s.remove_prefix(1);
    return true;
}

bool parse_line(std::string_view s, mapping& m) {
    std::uint64_t major = 0, minor = 0;
    // The size check covers the four permission letters read by index below and the space after
    // them.
    if (!hex(s, m.start) || !skip(s, '-') || !hex(s, m.end) || !skip(s, ' ') || s.size() < 5 ||
        m.end < m.start) {
        return false;
    }
    m.readable = s[0] == 'r';
    m.writable = s[1] == 'w';
    m.executable = s[2] == 'x';
    m.shared = s[3] == 's';
    s.remove_prefix(4);
    if (!skip(s, ' ') || !hex(s, m.offset) || !skip(s, ' ') || !hex(s, major) || !skip(s, ':') ||
        !hex(s, minor) || !skip(s, ' ')) {
        return false;
    }
    // Device 08:01 becomes 0x800000001, which keeps major and minor apart.
    m.device = (major << 32) | minor;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), m.inode, 10);
    if (ec != std::errc()) {
        return false;
    }
    s.remove_prefix(static_cast<std::size_t>(p - s.data()));
    // Anonymous mappings have nothing after the inode and get an empty path.
    const auto path = s.find_first_not_of(' ');
    m.path = path == std::string_view::npos ? std::string() : std::string(s.substr(path));
    constexpr std::string_view deleted = " (deleted)";
    if (m.path.size() > deleted.size() && m.path.ends_with(deleted)) {
        m.path.resize(m.path.size() - deleted.size());
        m.deleted = true;
    }
    return true;
}

}  // namespace

std::vector<mapping> parse_maps(std::string_view text) {
    std::vector<mapping> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        mapping m;
        if (parse_line(text.substr(0, end), m)) {
            out.push_back(std::move(m));
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

}  // namespace ozm::minidump
