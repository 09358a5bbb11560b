/*
 * Builds the dump in two phases. The stream writers first reserve and fill everything ahead of the
 * bulk memory in an in-memory front, then the front and the target's memory go to the output in
 * rising offset order. One vector of writers sets both the layout order and the directory order.
 * Some writers refer to others (the thread list to the memory list, the exception to the thread
 * list), and the vector keeps them alive until the function returns. Memory ranges get their file
 * offsets between layout() and write(), because the thread list asks for stack locations in its
 * write().
 */
#include "minidump/writer/minidump_file_writer.h"

#include "minidump/writer/memory_list_writer.h"
#include "minidump/writer/memory_plan.h"
#include "minidump/writer/module_list_writer.h"
#include "minidump/writer/process_info_writers.h"
#include "minidump/writer/system_info_writer.h"
#include "minidump/writer/thread_list_writer.h"

#include <memory>
#include <set>

namespace ozm::minidump {

namespace {

// Zeros up to `offset`, so each blob starts where the layout placed it.
bool pad_to(output& out, std::uint64_t& position, std::uint64_t offset) {
    static constexpr std::byte zeros[16] = {};
    while (position < offset) {
        // The gap goes out in pieces of at most 16 bytes: from position 100 to offset 120 that is
        // 16 and then 4. An offset at or behind the position writes nothing, so callers must pass
        // rising offsets.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(16, offset - position));
        if (!out.write(std::span(zeros, n))) {
            return false;
        }
        position += n;
    }
    return true;
}

}  // namespace

status write_minidump(const process_snapshot& snapshot, memory_reader& memory,
                      const write_request& request, output& out) {
    // The plan is a temporary that lives until the inner call returns, so the writers made there
    // may refer to it throughout.
    return write_minidump(snapshot, plan_memory(snapshot, request.flags, memory), memory, request,
                          out);
}

status write_minidump(const process_snapshot& snapshot, const memory_plan& plan,
                      memory_reader& memory, const write_request& request, output& out) {
    const std::uint32_t flags = request.flags;

    std::vector<std::unique_ptr<stream_writer>> writers;
    writers.push_back(std::make_unique<system_info_writer>(snapshot.system));
    writers.push_back(std::make_unique<misc_info_writer>(snapshot));
    // Created before the thread list, which takes a reference to it, but queued later, behind the
    // modules. Moving the unique_ptr does not move the object, so that reference and
    // memory_list_ptr stay valid.
    auto memory_list = std::make_unique<memory_list_writer>(plan.list);
    auto threads = std::make_unique<thread_list_writer>(snapshot, *memory_list);
    auto* memory_list_ptr = memory_list.get();
    const thread_list_writer& thread_list = *threads;
    // The exception stream points at the thread list's context, so it is laid out after it.
    writers.push_back(std::move(threads));
    if (snapshot.exception) {
        writers.push_back(std::make_unique<exception_writer>(*snapshot.exception, thread_list));
    }
    writers.push_back(std::make_unique<module_list_writer>(
        snapshot.modules, (flags & format::filter_module_paths) != 0));
    writers.push_back(std::move(memory_list));
    if (flags & format::with_full_memory_info) {
        writers.push_back(std::make_unique<memory_info_list_writer>(snapshot));
    }
    if (flags & format::with_thread_info) {
        writers.push_back(std::make_unique<thread_info_list_writer>(snapshot));
    }
    if (flags & format::with_handle_data) {
        writers.push_back(std::make_unique<handle_data_writer>(snapshot));
    }
    if (flags & format::with_unloaded_modules) {
        writers.push_back(std::make_unique<unloaded_module_list_writer>());
    }
    if (flags & format::with_token_information) {
        writers.push_back(std::make_unique<token_writer>(snapshot));
    }
    const std::pair<std::uint32_t, const std::string*> texts[] = {
        {format::linux_cpu_info, &snapshot.cpu_info},
        {format::linux_proc_status, &snapshot.proc_status},
        {format::linux_lsb_release, &snapshot.lsb_release},
        {format::linux_cmd_line, &snapshot.command_line},
        {format::linux_environ, &snapshot.environment},
        {format::linux_auxv, &snapshot.auxv},
        {format::linux_maps, &snapshot.maps},
    };
    // The writers keep a view of each text, not a copy, so the snapshot must stay unchanged until
    // layout is done. An empty text gets no stream and no directory entry.
    for (const auto& [type, text] : texts) {
        if (!text->empty()) {
            writers.push_back(std::make_unique<raw_stream_writer>(type, *text));
        }
    }
    if (snapshot.dso_debug) {
        writers.push_back(std::make_unique<dso_debug_writer>(*snapshot.dso_debug));
    }
    // The bytes are viewed in place too, so the request must outlive the layout pass. The types
    // are the caller's choice and are checked below.
    for (const user_stream& u : request.user_streams) {
        writers.push_back(std::make_unique<raw_stream_writer>(u.type, u.bytes));
    }
    // Stays null without full memory; the placing and copying steps below test it.
    memory64_list_writer* memory64 = nullptr;
    if (flags & format::with_full_memory) {
        auto w = std::make_unique<memory64_list_writer>(plan.full);
        memory64 = w.get();
        writers.push_back(std::move(w));
    }

    // Readers reject a file that names a stream type twice.
    std::set<std::uint32_t> types;
    // This also catches a user stream that takes the type of a built-in one. It runs before any
    // output, so a rejected request leaves the file untouched.
    for (const auto& w : writers) {
        if (!types.insert(w->type()).second) {
            return status(failure::invalid_argument, 0,
                          "stream type " + std::to_string(w->type()) + " was given twice");
        }
    }

    // The directory is sized from the number of writers, so none may be added after this point.
    const std::uint64_t front_start =
        sizeof(format::header) + writers.size() * sizeof(format::directory);
    layout_pass layout(front_start);
    for (const auto& w : writers) {
        w->layout(layout);
    }
    // Rounds up to a multiple of 16: an end of 1000 becomes 1008, and 1008 stays as it is.
    std::uint64_t cursor = (layout.end() + 15) / 16 * 16;
    cursor = memory_list_ptr->place_bytes(cursor);
    // The cursor is now the end of the memory list, whose positions must fit 32-bit offsets. Full
    // memory is placed after this check and may reach beyond 4 GiB.
    if (cursor > 0xffffffffu) {
        return status(failure::too_large, 0,
                      "the memory list does not fit below 4 GiB of the dump file");
    }
    if (memory64 != nullptr) {
        cursor = (cursor + 15) / 16 * 16;
        memory64->place_bytes(cursor);
    }

    write_pass pass(layout, front_start);
    format::header header{};
    header.signature = format::signature;
    header.version = format::version;
    header.number_of_streams = static_cast<std::uint32_t>(writers.size());
    header.stream_directory_rva = sizeof(format::header);
    header.time_date_stamp = request.time_stamp;
    header.flags = flags;
    // Header and directory fill the space below front_start, which the layout pass left free for
    // them.
    pass.fill_fixed(0, std::as_bytes(std::span(&header, 1)));
    std::vector<format::directory> directory;
    for (const auto& w : writers) {
        w->write(pass);
        // Locations were set by layout(), so the directory can be collected here; it keeps the
        // order of the writers.
        directory.push_back({w->type(), w->location()});
    }
    pass.fill_fixed(sizeof(format::header), std::as_bytes(std::span(directory)));
    // A failure here returns before the first byte reaches the output.
    if (status s = pass.finish(); !s) {
        return s;
    }

    // Counts the bytes sent so far, which equals the offset within the dump. The output cannot
    // seek, so this count is what tells pad_to how many zeros are missing.
    std::uint64_t position = 0;
    if (!out.write(pass.front())) {
        return status(failure::write_failed, out.error(), "the dump file could not be written");
    }
    position = pass.front().size();
    std::vector<std::byte> buffer(copy_chunk);
    auto write_range = [&](const address_range& r, std::uint64_t offset) -> status {
        if (!pad_to(out, position, offset)) {
            return status(failure::write_failed, out.error(), "the dump file could not be written");
        }
        if (status s = copy_memory(memory, r, out, buffer); !s) {
            return s;
        }
        // Relies on copy_memory having written exactly r.size bytes when it succeeds; any other
        // amount would shift all later ranges away from their recorded offsets.
        position += r.size;
        return {};
    };
    const auto& ranges = memory_list_ptr->ranges();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (status s = write_range(ranges[i], memory_list_ptr->offsets()[i]); !s) {
            return s;
        }
    }
    if (memory64 != nullptr) {
        // These ranges have no offsets of their own: each starts where the one before it ended,
        // counted from the base. Padding can therefore occur only ahead of the first.
        std::uint64_t offset = memory64->base();
        for (const address_range& r : memory64->ranges()) {
            if (status s = write_range(r, offset); !s) {
                return s;
            }
            offset += r.size;
        }
    }
    return {};
}

}  // namespace ozm::minidump
