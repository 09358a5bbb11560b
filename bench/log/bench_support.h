// Shared pieces of the logging benchmarks: a scratch folder for the files they write, the message
// every contender logs, and the statistics each benchmark reports (median, minimum, maximum over
// repetitions).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ozm::log::bench {

// About 20 bytes of message: with our 64-byte header a line is 86 bytes; the other contenders
// write lines of the same length, so every one hands the system the same number of bytes.
inline constexpr const char* message_format = "request %d handled ok";
inline constexpr const char* message_format_fmt = "request {} handled ok";
inline constexpr std::size_t line_length = 64 + 20 + 2;

inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        std::random_device random;
        auto path =
            std::filesystem::temp_directory_path() / ("ozm-log-bench-" + std::to_string(random()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

inline std::filesystem::path scratch_file_path(const std::string& name) {
    return scratch_folder() / name;
}

// The path of a file the benchmark may write, removed first (with its rotation companion).
inline std::filesystem::path scratch_file(const std::string& name) {
    std::filesystem::remove(scratch_file_path(name));
    std::filesystem::remove(scratch_file_path(name + ".old"));
    return scratch_file_path(name);
}

// The number of line ends in a file.
inline std::size_t count_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::size_t lines = 0;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        lines += static_cast<std::size_t>(std::count(buffer, buffer + in.gcount(), '\n'));
    }
    return lines;
}

inline double minimum(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
inline double maximum(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// Repeated runs reporting median, minimum and maximum only.
inline benchmark::internal::Benchmark* with_statistics(benchmark::internal::Benchmark* b) {
    return b->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", minimum)
        ->ComputeStatistics("max", maximum)
        ->UseRealTime();
}

}  // namespace ozm::log::bench
