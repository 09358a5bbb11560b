/*
 * Writes the thread list and the exception stream in two steps: layout() reserves the bodies and
 * stores the register contexts, write() fills the bodies once memory has its file offsets.
 * contexts_ runs parallel to the snapshot's threads, index by index. The exception stream reuses
 * the faulting thread's context, so the thread list must be laid out first.
 */
#include "minidump/writer/thread_list_writer.h"

#include "minidump/writer/context_writer.h"

#include <algorithm>

namespace ozm::minidump {

namespace {
std::span<const std::byte> bytes_of(const format::amd64_context& c) {
    return std::as_bytes(std::span<const format::amd64_context, 1>(&c, 1));
}
}  // namespace

void thread_list_writer::layout(layout_pass& layout) {
    // The 4 is the thread count ahead of the entries; the sum must match what write() appends.
    location_.data_size =
        static_cast<std::uint32_t>(4 + snapshot_.threads.size() * sizeof(format::thread));
    location_.rva = layout.allocate(location_.data_size, 8);
    contexts_.clear();
    for (const thread_snapshot& t : snapshot_.threads) {
        // The faulting thread gets the registers from the exception in place of its own.
        const bool crashed = snapshot_.exception && snapshot_.exception->tid == t.tid;
        const auto record = to_amd64_context(crashed ? snapshot_.exception->context : t.context);
        contexts_.push_back({sizeof(record), layout.add_bytes(bytes_of(record), 16)});
    }
}

format::location thread_list_writer::context_of(std::uint32_t tid) const {
    for (std::size_t i = 0; i < snapshot_.threads.size() && i < contexts_.size(); ++i) {
        if (snapshot_.threads[i].tid == tid) {
            return contexts_[i];
        }
    }
    // An empty location, with data_size 0, tells exception_writer that the thread is not listed.
    return {};
}

void thread_list_writer::write(write_pass& pass) const {
    std::vector<std::byte> body;
    append(body, static_cast<std::uint32_t>(snapshot_.threads.size()));
    for (std::size_t i = 0; i < snapshot_.threads.size(); ++i) {
        const thread_snapshot& t = snapshot_.threads[i];
        format::thread entry{};
        entry.thread_id = t.tid;
        entry.teb = t.context.fs_base;
        entry.stack = memory_.find(t.stack);
        entry.context = contexts_[i];
        append(body, entry);
    }
    pass.fill(location_.rva, body);
}

void exception_writer::layout(layout_pass& layout) {
    location_.data_size = sizeof(format::exception_stream);
    location_.rva = layout.allocate(location_.data_size, 8);
    // Stores a separate context just for a faulting thread that the list lacks.
    if (threads_.context_of(exception_.tid).data_size == 0) {
        const auto record = to_amd64_context(exception_.context);
        own_context_ = {sizeof(record), layout.add_bytes(bytes_of(record), 16)};
    }
}

void exception_writer::write(write_pass& pass) const {
    format::exception_stream s{};
    s.thread_id = exception_.tid;
    s.record.exception_code = exception_.code;
    s.record.exception_flags = exception_.flags;
    s.record.exception_address = exception_.address;
    // At most 15 parameters are kept: of 20, the first 15 are copied and the count says 15.
    const std::size_t n = std::min<std::size_t>(exception_.parameters.size(), 15);
    s.record.number_parameters = static_cast<std::uint32_t>(n);
    std::copy_n(exception_.parameters.begin(), n, s.record.exception_information);
    s.thread_context = own_context_.data_size ? own_context_ : threads_.context_of(exception_.tid);
    pass.put(location_.rva, s);
}

}  // namespace ozm::minidump
