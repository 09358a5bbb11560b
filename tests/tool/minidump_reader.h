// Reads back the few parts of a minidump file that the tool's tests check: the header's flags,
// the stream directory, the comment stream and the exception stream. Every read goes through one
// bounds check, so a truncated or corrupt file gives an error, never a crash.
//
//   minidump_reader dump("/tmp/x.dmp");
//   ASSERT_TRUE(dump.valid()) << dump.problem();
//   EXPECT_EQ(dump.comment(), L"Dumped by Ostrel");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ozm::tool::testing {

struct exception_summary {
    std::uint32_t thread_id = 0;
    std::uint32_t code = 0;
    std::uint32_t flags = 0;
    std::uint64_t address = 0;
    std::uint32_t context_size = 0;
};

class minidump_reader {
  public:
    explicit minidump_reader(const std::string& path);

    bool valid() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

    std::uint64_t flags() const { return flags_; }
    std::vector<std::uint32_t> stream_types() const;
    // The UTF-16 comment stream (type 11) up to its terminating zero; nullopt when absent.
    std::optional<std::wstring> comment() const;
    std::optional<exception_summary> exception() const;

  private:
    struct stream {
        std::uint32_t type;
        std::uint32_t size;
        std::uint32_t rva;
    };
    const stream* find(std::uint32_t type) const;
    bool read(std::uint64_t offset, void* out, std::uint64_t size) const;
    template <class T>
    T value(std::uint64_t offset, bool& ok) const {
        T result{};
        ok = ok && read(offset, &result, sizeof(T));
        return result;
    }

    std::vector<unsigned char> bytes_;
    std::vector<stream> streams_;
    std::uint64_t flags_ = 0;
    std::string problem_;
};

}  // namespace ozm::tool::testing
