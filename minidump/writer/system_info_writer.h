// The system info stream: AMD64 on Linux, the CPU's identification and the kernel's uname text
// as the version string. Every reader needs it to recognise the dump.
#pragma once

#include "minidump/snapshot/process_snapshot.h"
#include "minidump/writer/stream_writer.h"

#include <algorithm>

namespace ozm::minidump {

// Builds one fixed record during the layout pass. It keeps a reference to the snapshot, which must
// therefore live until layout() has run; write() has nothing left to do.
class system_info_writer : public built_stream_writer {
  public:
    explicit system_info_writer(const system_snapshot& system) : system_(system) {}
    std::uint32_t type() const override { return format::system_info; }

  protected:
    std::vector<std::byte> build(layout_pass& layout) override {
        // Starts zeroed, so fields that are not set below are written as 0.
        format::system_info_record info{};
        info.processor_architecture = format::processor_architecture_amd64;
        info.processor_level = system_.processor_level;
        info.processor_revision = system_.processor_revision;
        info.number_of_processors = system_.processor_count;
        info.major_version = system_.major_version;
        info.minor_version = system_.minor_version;
        info.build_number = system_.build_number;
        info.platform_id = format::platform_linux;
        // The string lies outside the record, so it is added first and its offset is in place when
        // the record is copied by append().
        info.csd_version_rva = layout.add_string(system_.os_description);
        // std::copy does not check the destination, so vendor_id in the record must have room for
        // all elements of the snapshot's array.
        std::copy(system_.vendor_id.begin(), system_.vendor_id.end(), info.vendor_id);
        info.version_information = system_.version_information;
        info.feature_information = system_.feature_information;
        info.amd_extended_cpu_features = system_.amd_extended_features;
        std::vector<std::byte> out;
        append(out, info);
        return out;
    }

  private:
    const system_snapshot& system_;
};

}  // namespace ozm::minidump
