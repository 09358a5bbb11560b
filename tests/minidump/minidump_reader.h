// A small, independent minidump reader for the tests: it parses a file through one
// bounds-checked slice helper and throws reader_error for anything out of bounds or malformed
// (bad signature, duplicate stream types, odd string lengths, wrong list sizes), so tests both
// check our files and notice when a reader would reject them.
//
//   minidump_file dump(bytes);
//   for (const auto& t : dump.threads()) ...
//   auto stack = dump.memory(address, 64);     // from the memory list or Memory64 list
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ozm::minidump::test {

struct reader_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct read_thread {
    std::uint32_t tid = 0;
    std::uint64_t teb = 0;
    std::uint64_t stack_start = 0;
    std::uint32_t stack_size = 0;
    std::uint32_t stack_rva = 0;
    std::uint32_t context_rva = 0;
    std::uint32_t context_size = 0;
    std::uint32_t context_flags = 0;
    std::map<std::string, std::uint64_t> registers;  // "rip", "rsp", "r12", ...
};

struct read_module {
    std::uint64_t base = 0;
    std::uint32_t size = 0;
    std::string name;
    std::vector<std::uint8_t> build_id;  // from a 'BpEL' record
};

struct read_exception {
    std::uint32_t tid = 0;
    std::uint32_t code = 0;
    std::uint32_t flags = 0;
    std::uint64_t address = 0;
    std::vector<std::uint64_t> parameters;
    std::uint32_t context_rva = 0;
    std::uint32_t context_size = 0;
};

struct read_range {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint64_t rva = 0;
};

struct read_handle {
    std::uint64_t handle = 0;
    std::string type;
    std::string object;
};

struct read_thread_info {
    std::uint32_t tid = 0;
    std::uint32_t dump_flags = 0;
    std::uint32_t dump_error = 0;
    std::uint64_t create_time = 0;
};

class minidump_file {
  public:
    explicit minidump_file(std::vector<std::uint8_t> bytes);
    static minidump_file load(const std::string& path);

    std::uint64_t flags() const { return flags_; }
    // The stream types in directory order.
    std::vector<std::uint32_t> stream_types() const;
    bool has(std::uint32_t type) const { return streams_.count(type) != 0; }
    // The bytes of a stream; throws when absent.
    std::span<const std::uint8_t> stream(std::uint32_t type) const;
    std::string text_stream(std::uint32_t type) const;

    std::vector<read_thread> threads() const;
    std::vector<read_module> modules() const;
    std::vector<read_range> memory_list() const;
    std::vector<read_range> memory64_list() const;
    std::optional<read_exception> exception() const;
    std::uint32_t processor_architecture() const;
    std::uint32_t platform_id() const;
    std::string csd_version() const;
    std::uint32_t misc_info_size() const;
    std::uint32_t misc_process_id() const;
    std::vector<read_handle> handles() const;
    std::vector<read_thread_info> thread_info() const;
    std::size_t memory_info_count() const;
    std::u16string comment() const;

    // `size` bytes at `address` from either memory stream; nullopt when not wholly saved.
    std::optional<std::vector<std::uint8_t>> memory(std::uint64_t address, std::size_t size) const;
    std::map<std::string, std::uint64_t> context_registers(std::uint32_t rva,
                                                           std::uint32_t size) const;
    std::string string_at(std::uint32_t rva) const;
    std::span<const std::uint8_t> slice(std::uint64_t offset, std::uint64_t size) const;
    template <class T>
    T get(std::uint64_t offset) const {
        T value;
        std::memcpy(&value, slice(offset, sizeof(T)).data(), sizeof(T));
        return value;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t flags_ = 0;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> streams_;  // size, rva
    std::vector<std::uint32_t> order_;
};

}  // namespace ozm::minidump::test
