/*
 * Turns snapshot data into the bytes of the small streams. Each build() fills fixed records,
 * appends them to a vector and returns it; built_stream_writer::layout() then places that vector
 * and notes its location. Strings and arrays that a record points at are added to the layout
 * first, because their offsets must be in the record before it is copied. Nothing remains for
 * write(), so the snapshot is read during the layout pass alone.
 */
#include "minidump/writer/process_info_writers.h"

#include <cerrno>

namespace ozm::minidump {

std::uint32_t win32_error_of(int error) {
    switch (error) {
        case EPERM:
        case EACCES:
            return 5;  // ERROR_ACCESS_DENIED
        case ESRCH:
            return 1067;  // ERROR_PROCESS_ABORTED
        case EFAULT:
        case EIO:
            return 299;  // ERROR_PARTIAL_COPY
        case EINVAL:
            return 87;  // ERROR_INVALID_PARAMETER
        // Also takes 0 and any errno not listed, so the result is never a success code.
        default:
            return 31;  // ERROR_GEN_FAILURE
    }
}

std::vector<std::byte> misc_info_writer::build(layout_pass&) {
    format::misc_info_record info{};
    info.size_of_info = sizeof(info);
    // The flags tell readers which fields hold data. The process id is always marked; without
    // times their bit stays clear and the fields stay zero.
    info.flags1 = format::misc_process_id;
    info.process_id = s_.pid;
    if (s_.has_times) {
        info.flags1 |= format::misc_process_times;
        info.process_create_time = s_.create_time;
        info.process_user_time = s_.user_time;
        info.process_kernel_time = s_.kernel_time;
    }
    std::vector<std::byte> out;
    append(out, info);
    return out;
}

namespace {

std::uint32_t protection(const mapping& m) {
    if (!m.readable && !m.writable && !m.executable) {
        return format::page_noaccess;
    }
    // Execute is tested first, then write. A mapping that is writable but not readable is reported
    // as read-write, and one with write and execute but no read as execute-read-write.
    if (m.executable) {
        return m.writable ? format::page_execute_readwrite
                          : (m.readable ? format::page_execute_read : format::page_execute);
    }
    return m.writable ? format::page_readwrite : format::page_readonly;
}

}  // namespace

std::vector<std::byte> memory_info_list_writer::build(layout_pass&) {
    std::vector<std::byte> out;
    append(out, format::memory_info_list_header{sizeof(format::memory_info_list_header),
                                                sizeof(format::memory_info), s_.mappings.size()});
    // One entry per mapping, in snapshot order; address gaps between mappings get no entry.
    for (const mapping& m : s_.mappings) {
        format::memory_info info{};
        info.base_address = m.start;
        info.allocation_base = m.start;
        info.region_size = m.size();
        info.state = format::mem_commit;
        info.protect = protection(m);
        info.allocation_protect = info.protect;
        // Private means neither a path nor sharing, so a private mapping of a file still counts as
        // mapped. The module search below can override this.
        info.type = m.path.empty() && !m.shared ? format::mem_private : format::mem_mapped;
        for (const module_snapshot& mod : s_.modules) {
            // The end is exclusive: with base 0x1000 and size 0x3000, a mapping at 0x3000 belongs
            // to the module and one at 0x4000 does not. The first match wins, and its base ties
            // the module's mappings together as one allocation.
            if (m.start >= mod.base && m.start < mod.base + mod.size) {
                info.type = format::mem_image;
                info.allocation_base = mod.base;
                break;
            }
        }
        append(out, info);
    }
    return out;
}

std::vector<std::byte> thread_info_list_writer::build(layout_pass&) {
    std::vector<std::byte> out;
    append(out, format::thread_info_list_header{sizeof(format::thread_info_list_header),
                                                sizeof(format::thread_info),
                                                static_cast<std::uint32_t>(s_.threads.size())});
    for (const thread_snapshot& t : s_.threads) {
        format::thread_info info{};
        info.thread_id = t.tid;
        if (t.error != 0) {
            info.dump_flags = format::thread_error;
            // A thread can have an error and still have usable registers, so the context is marked
            // invalid only when the integer registers are missing too.
            if (!t.context.has_integer) {
                info.dump_flags |= format::thread_invalid_context;
            }
            // Wraps the Win32 code as an HRESULT: ESRCH gives 1067, which is 0x42b, and so
            // 0x8007042b.
            info.dump_error = 0x80070000u | (win32_error_of(t.error) & 0xffff);
        }
        // A creation time of 0 stands for times that could not be read. The bit is added with |=
        // because the error bits above may already be set.
        if (t.create_time == 0) {
            info.dump_flags |= format::thread_invalid_info;
        }
        info.create_time = t.create_time;
        info.kernel_time = t.kernel_time;
        info.user_time = t.user_time;
        info.affinity = t.affinity;
        append(out, info);
    }
    return out;
}

std::vector<std::byte> handle_data_writer::build(layout_pass& layout) {
    std::vector<std::byte> out;
    append(out, format::handle_data_header{sizeof(format::handle_data_header),
                                           sizeof(format::handle_descriptor),
                                           static_cast<std::uint32_t>(s_.handles.size()), 0});
    for (const handle_snapshot& h : s_.handles) {
        format::handle_descriptor d{};
        d.handle = h.handle;
        // Both names are stored outside the stream body, and the descriptor carries just their
        // offsets.
        d.type_name_rva = layout.add_string(h.type);
        d.object_name_rva = layout.add_string(h.object);
        d.handle_count = 1;
        append(out, d);
    }
    return out;
}

std::vector<std::byte> unloaded_module_list_writer::build(layout_pass&) {
    std::vector<std::byte> out;
    // The stream is a header alone, with no entries behind it.
    append(out,
           format::unloaded_module_list_header{sizeof(format::unloaded_module_list_header), 24, 0});
    return out;
}

std::vector<std::byte> token_writer::build(layout_pass&) {
    // Covers the entry's own header plus the token text. The list header below adds its own size
    // on top, so the two sizes must change together if a field or a second entry is added.
    const auto entry_size =
        static_cast<std::uint32_t>(sizeof(format::token_info_header) + s_.token.size());
    std::vector<std::byte> out;
    append(out, format::token_info_list_header{
                    static_cast<std::uint32_t>(sizeof(format::token_info_list_header)) + entry_size,
                    1, sizeof(format::token_info_list_header), sizeof(format::token_info_header)});
    append(out, format::token_info_header{entry_size, 0, 0});
    append_bytes(out, std::as_bytes(std::span(s_.token.data(), s_.token.size())));
    return out;
}

std::vector<std::byte> dso_debug_writer::build(layout_pass& layout) {
    std::vector<format::raw_link_map64> maps;
    for (const link_map_entry& e : d_.link_maps) {
        maps.push_back({e.addr, layout.add_string(e.name), 0, e.ld});
    }
    format::raw_debug64 debug{};
    debug.version = d_.version;
    debug.dso_count = static_cast<std::uint32_t>(maps.size());
    // Without link maps no array is added and debug.map stays 0. Otherwise the entries are stored
    // as one block, which must wait until the loop has put each name's offset in place.
    if (!maps.empty()) {
        debug.map = layout.add_bytes(std::as_bytes(std::span(maps)), 8);
    }
    debug.brk = d_.brk;
    debug.ldbase = d_.ldbase;
    debug.dynamic = d_.dynamic;
    std::vector<std::byte> out;
    append(out, debug);
    // The dynamic section's bytes follow the fixed record directly and count towards the stream's
    // size.
    append_bytes(out, d_.dynamic_bytes);
    return out;
}

}  // namespace ozm::minidump
