// to_narrow / to_wide against a plain character loop, format_message against vsnprintf on the
// same formats, and random_u64 calls per second.
#include "common/format_wide.h"
#include "common/random.h"
#include "common/sha256.h"
#include "common/text.h"

#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// 1 KiB of text: mostly ASCII, as log messages and paths are, with some accented letters.
std::wstring sample_wide(bool ascii_only) {
    std::wstring text;
    // Both pieces are repeated past the limit and then cut. The ASCII one has 37 characters, so 28
    // copies make 1036; the accented one has 10, so 103 copies make 1030. The cut leaves 1024
    // either way, which keeps the two captures comparable.
    while (text.size() < 1024) {
        text +=
            ascii_only ? L"/var/lib/product/log/ViveZeduded.log " : L"Caf\u00E9 d\u00E9j\u00E0 ";
    }
    text.resize(1024);
    return text;
}

void BM_to_narrow(benchmark::State& state, bool ascii_only) {
    const std::wstring text = sample_wide(ascii_only);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ozm::to_narrow(text));
    }
    // The count is in characters of the source text: wide ones here, narrow ones in BM_to_wide.
    // The rates of the two directions therefore count different units wherever an accented letter
    // takes more than one narrow character.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_to_narrow, ascii, true);
BENCHMARK_CAPTURE(BM_to_narrow, accented, false);

// The baseline: copy each character into a std::string, no conversion at all.
void BM_plain_loop_narrow(benchmark::State& state) {
    const std::wstring text = sample_wide(true);
    for (auto _ : state) {
        std::string out;
        // Reserving up front avoids regrowth, so the loop is timed with a single reservation per
        // iteration.
        out.reserve(text.size());
        for (wchar_t c : text) {
            // The cast keeps only the low byte, which is right for ASCII alone, so this baseline
            // has no accented variant.
            out += static_cast<char>(c);
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_plain_loop_narrow);

void BM_to_wide(benchmark::State& state, bool ascii_only) {
    const std::string text = ozm::to_narrow(sample_wide(ascii_only));
    for (auto _ : state) {
        // Only a terminated pointer goes in, so finding the end of the text is part of the timed
        // work.
        benchmark::DoNotOptimize(ozm::to_wide(text.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_to_wide, ascii, true);
BENCHMARK_CAPTURE(BM_to_wide, accented, false);

void BM_plain_loop_wide(benchmark::State& state) {
    const std::string text = ozm::to_narrow(sample_wide(true));
    for (auto _ : state) {
        std::wstring out;
        out.reserve(text.size());
        for (char c : text) {
            out += static_cast<wchar_t>(c);
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_plain_loop_wide);

// Formats in two passes, one to learn the length and one to write, so its time covers both passes
// and the string's construction. The header format below gives 64 characters: the first pass
// returns 64, the string gets 64, and the second pass is told 65 to leave room for the terminator.
std::string host_format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // The first pass uses up the list it reads, so it gets a copy and the original stays fresh for
    // the second pass.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length, which is how vsnprintf reports failure, becomes an empty string and skips
    // the second pass.
    std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        std::vsnprintf(out.data(), out.size() + 1, format, arguments);
    }
    va_end(arguments);
    return out;
}

// A log line's header and a typical message, formatted both ways.
void BM_format_message_header(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ozm::format_message(
            "[%04hu-%02hu-%02hu %02hu:%02hu:%02hu.%03hu] [%-7s] [%-11s] [%5u:%5u] ", 2018, 5, 7, 9,
            3, 4, 5, "info", "dump", 4321u, 87u));
    }
}
BENCHMARK(BM_format_message_header);

void BM_vsnprintf_header(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            host_format("[%04hu-%02hu-%02hu %02hu:%02hu:%02hu.%03hu] [%-7s] [%-11s] [%5u:%5u] ",
                        2018, 5, 7, 9, 3, 4, 5, "info", "dump", 4321u, 87u));
    }
}
BENCHMARK(BM_vsnprintf_header);

void BM_format_message_text(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ozm::format_message("Dump of process %u written to %s (%d attempts, flags 0x%08x)",
                                4321u, "/var/lib/product/dumps/process.dmp", 1, 0x1006u));
    }
}
BENCHMARK(BM_format_message_text);

void BM_vsnprintf_text(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            host_format("Dump of process %u written to %s (%d attempts, flags 0x%08x)", 4321u,
                        "/var/lib/product/dumps/process.dmp", 1, 0x1006u));
    }
}
BENCHMARK(BM_vsnprintf_text);

// The wide argument path has no vsnprintf counterpart that gives UTF-8; measured on its own.
void BM_format_message_wide_argument(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ozm::format_message("Opened %ls", L"/var/lib/product/log/ViveZeduded.log"));
    }
}
BENCHMARK(BM_format_message_wide_argument);

void BM_random_u64(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ozm::random_u64());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_random_u64);
// Four threads call at once here, so contention between callers would show against the
// single-thread rate above.
BENCHMARK(BM_random_u64)->Threads(4);

// The two parts of a call: one SHA-256 of 40 bytes, and one read of the time-stamp counter.
void BM_sha256_of_40_bytes(benchmark::State& state) {
    unsigned char input[40] = {};
    for (auto _ : state) {
        // Construction is timed with the hash. The 40 bytes plus SHA-256's padding byte and 8-byte
        // length make 49, which fits one 64-byte block, so a single compression is measured.
        ozm::sha256 h;
        h.update(input, sizeof(input));
        benchmark::DoNotOptimize(h.finish());
    }
}
BENCHMARK(BM_sha256_of_40_bytes);

void BM_time_stamp_counter(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadTimeStampCounter());
    }
}
BENCHMARK(BM_time_stamp_counter);

}  // namespace
