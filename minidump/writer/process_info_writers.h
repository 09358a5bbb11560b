// The small streams about the process whose bytes follow directly from the snapshot: misc info
// (process id and times), the memory info list (every mapping), the thread info list (times,
// affinity, and the threads that could not be dumped), handle data (open descriptors), the
// unloaded module list (Linux keeps none), the token (identity and capabilities), the DSO debug
// stream (the dynamic linker's list), and raw byte streams (the /proc texts and user streams).
#pragma once

#include "minidump/snapshot/process_snapshot.h"
#include "minidump/writer/stream_writer.h"

#include <string_view>

namespace ozm::minidump {

class misc_info_writer : public built_stream_writer {
  public:
    explicit misc_info_writer(const process_snapshot& s) : s_(s) {}
    std::uint32_t type() const override { return format::misc_info; }

  protected:
    std::vector<std::byte> build(layout_pass& layout) override;

  private:
    const process_snapshot& s_;
};

class memory_info_list_writer : public built_stream_writer {
  public:
    explicit memory_info_list_writer(const process_snapshot& s) : s_(s) {}
    std::uint32_t type() const override { return format::memory_info_list; }

  protected:
    std::vector<std::byte> build(layout_pass& layout) override;

  private:
    const process_snapshot& s_;
};

class thread_info_list_writer : public built_stream_writer {
  public:
    explicit thread_info_list_writer(const process_snapshot& s) : s_(s) {}
    std::uint32_t type() const override { return format::thread_info_list; }

  protected:
    std::vector<std::byte> build(layout_pass& layout) override;

  private:
    const process_snapshot& s_;
};

class handle_data_writer : public built_stream_writer {
  public:
    explicit handle_data_writer(const process_snapshot& s) : s_(s) {}
    std::uint32_t type() const override { return format::handle_data; }

  protected:
    std::vector<std::byte> build(layout_pass& layout) override;

  private:
    const process_snapshot& s_;
};

class unloaded_module_list_writer : public built_stream_writer {
  public:
    std::uint32_t type() const override { return format::unloaded_module_list; }

  protected:
    std::vector<std::byte> build(layout_pass& layout) override;
};

class token_writer : public built_stream_writer {
  public:
    explicit token_writer(const process_snapshot& s) : s_(s) {}
    std::uint32_t type() const override { return format::token; }

  protected:
    std::vector<std::byte> build(layout_pass& layout) override;

  private:
    const process_snapshot& s_;
};

class dso_debug_writer : public built_stream_writer {
  public:
    explicit dso_debug_writer(const dso_debug_snapshot& d) : d_(d) {}
    std::uint32_t type() const override { return format::linux_dso_debug; }

  protected:
    std::vector<std::byte> build(layout_pass& layout) override;

  private:
    const dso_debug_snapshot& d_;
};

// A stream of given bytes: the raw /proc texts and the caller's user streams.
class raw_stream_writer : public built_stream_writer {
  public:
    raw_stream_writer(std::uint32_t type, std::span<const std::byte> bytes)
        : type_(type), bytes_(bytes) {}
    raw_stream_writer(std::uint32_t type, std::string_view text)
        : type_(type), bytes_(std::as_bytes(std::span(text.data(), text.size()))) {}
    std::uint32_t type() const override { return type_; }

  protected:
    std::vector<std::byte> build(layout_pass&) override { return {bytes_.begin(), bytes_.end()}; }

  private:
    std::uint32_t type_;
    std::span<const std::byte> bytes_;
};

// The Win32 error behind an errno, for the thread info list's error codes.
std::uint32_t win32_error_of(int error);

}  // namespace ozm::minidump
