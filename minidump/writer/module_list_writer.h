// The module list: one entry per ELF object (executable, shared objects, the vdso) at the
// address of its offset-0 mapping, with its full path and a CodeView record holding the ELF
// build id. With `basename_only` the paths lose their folders.
#pragma once

#include "minidump/snapshot/process_snapshot.h"
#include "minidump/writer/stream_writer.h"

#include <algorithm>

namespace ozm::minidump {

class module_list_writer : public built_stream_writer {
  public:
    module_list_writer(const std::vector<module_snapshot>& modules, bool basename_only)
        : modules_(modules), basename_only_(basename_only) {}
    std::uint32_t type() const override { return format::module_list; }

  protected:
    std::vector<std::byte> build(layout_pass& layout) override {
        std::vector<std::byte> out;
        append(out, static_cast<std::uint32_t>(modules_.size()));
        for (const module_snapshot& m : modules_) {
            format::module entry{};
            entry.base_of_image = m.base;
            // Readers reject an image of size 0.
            entry.size_of_image =
                static_cast<std::uint32_t>(std::clamp<std::uint64_t>(m.size, 1, 0xffffffffu));
            std::string name = m.path;
            if (basename_only_ && name.find('/') != std::string::npos) {
                name = name.substr(name.rfind('/') + 1);
            }
            entry.module_name_rva = layout.add_string(name);
            std::vector<std::byte> cv;
            append(cv, format::codeview_elf_signature);
            for (std::uint8_t b : m.build_id) {
                cv.push_back(static_cast<std::byte>(b));
            }
            entry.cv_record = {static_cast<std::uint32_t>(cv.size()), layout.add_bytes(cv, 4)};
            append(out, entry);
        }
        return out;
    }

  private:
    const std::vector<module_snapshot>& modules_;
    bool basename_only_;
};

}  // namespace ozm::minidump
