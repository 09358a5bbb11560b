// The version data of the generator against what the resource compiler makes of the resource
// script written from the same description.
#include "version_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The data of the first resource after the empty leading entry of a .res file.
std::vector<std::uint8_t> first_resource(const std::string& res) {
    std::uint32_t size = 0;
    std::uint32_t header = 0;
    if (res.size() < 40) {
        return {};
    }
    std::memcpy(&size, res.data() + 32, 4);
    std::memcpy(&header, res.data() + 36, 4);
    if (32 + std::size_t{header} + size > res.size()) {
        return {};
    }
    const char* data = res.data() + 32 + header;
    return std::vector<std::uint8_t>(data, data + size);
}

TEST(VersionResourceScript, TheResourceCompilerMakesTheSameBytes) {
    std::stringstream pairs(VERSION_RC_PAIRS);
    std::string pair;
    int checked = 0;
    while (std::getline(pairs, pair, ',')) {
        const auto bar = pair.find('|');
        const std::string description = pair.substr(0, bar);
        SCOPED_TRACE(description);
        const auto expected = ozm::version::build_version_info(
            ozm::version::parse_version_description(read(description)));
        EXPECT_EQ(first_resource(read(pair.substr(bar + 1))), expected);
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

}  // namespace
