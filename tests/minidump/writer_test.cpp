// The stream writers against hand-built snapshots: every stream a reader needs, exact layouts,
// the memory lists, and the failures of the write itself.
#include "minidump_reader.h"

#include <minidump/snapshot/fake_memory.h>
#include <minidump/writer/format.h>
#include <minidump/writer/memory_plan.h>
#include <minidump/writer/minidump_file_writer.h>
#include <minidump/writer/utf16.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace ozm::minidump {
namespace {

using test::minidump_file;

// Only the first three characters of perms are read; the private or shared mark is there for
// likeness to the maps file.
mapping map(std::uint64_t start, std::uint64_t end, const char* perms, std::string path = {},
            std::uint64_t offset = 0, std::uint64_t inode = 0) {
    mapping m;
    m.start = start;
    m.end = end;
    m.readable = perms[0] == 'r';
    m.writable = perms[1] == 'w';
    m.executable = perms[2] == 'x';
    m.path = std::move(path);
    m.offset = offset;
    m.inode = inode;
    return m;
}

std::uint8_t pattern(std::uint64_t address) {
    // Must agree with what add_pattern stores, as expect_pattern compares against it. 251 does not
    // divide a page, so bytes taken from the wrong page show up: moving by 0x1000 shifts the value
    // by 80.
    return static_cast<std::uint8_t>(address % 251);
}

// Two stacks, a module with code and data, a heap with an unreadable page in it, the kernel's
// [vvar] page, and three threads: one stopped normally, one that crashed, one we could not stop.
struct fixture {
    process_snapshot snap;
    fake_memory memory;

    fixture() {
        snap.pid = 4242;
        snap.system.processor_count = 4;
        snap.system.os_description = "Linux 6.1.0 #1 SMP x86_64";
        snap.mappings = {
            map(0x10000, 0x20000, "rw-p", "[stack]"),
            map(0x30000, 0x40000, "rw-p"),
            map(0x100000, 0x101000, "r--p", "/lib/libfake.so", 0, 7),
            map(0x101000, 0x103000, "r-xp", "/lib/libfake.so", 0x1000, 7),
            map(0x103000, 0x104000, "rw-p", "/lib/libfake.so", 0x3000, 7),
            map(0x200000, 0x202000, "r--p", "[vvar]"),
            map(0x300000, 0x310000, "rw-p", "[heap]"),
        };
        memory.add_pattern(0x10000, 0x10000);
        memory.add_pattern(0x30000, 0x10000);
        memory.add_pattern(0x100000, 0x4000);
        memory.add_pattern(0x300000, 0x5000);  // 0x305000-0x306000 cannot be read
        memory.add_pattern(0x306000, 0xa000);

        thread_snapshot a;
        a.tid = 4242;
        a.context.has_integer = true;
        a.context.rsp = 0x1f000;
        a.context.rip = 0x101010;
        a.context.r12 = 0x1212121212121212;
        a.context.fs_base = 0x7000;
        // Starts 0x80 below rsp, taking in the 128-byte red zone of the x86-64 ABI, and runs to
        // the end of the mapping at 0x20000.
        a.stack = {0x1ef80, 0x1080};
        a.create_time = 1;
        thread_snapshot b;
        b.tid = 4243;
        b.context.has_integer = true;
        b.context.rsp = 0x3f000;
        b.context.rip = 0x101020;
        b.stack = {0x3ff00, 0x100};
        b.create_time = 1;
        thread_snapshot c;
        c.tid = 4244;
        // This thread gets no registers and no stack, only the error that kept it from being
        // stopped.
        c.error = EPERM;
        snap.threads = {a, b, c};

        module_snapshot m;
        m.path = "/lib/libfake.so";
        m.base = 0x100000;
        m.size = 0x4000;
        for (std::uint8_t i = 1; i <= 20; ++i) {
            m.build_id.push_back(i);
        }
        m.data = {{0x103000, 0x1000}};
        snap.modules = {m};

        exception_snapshot e;
        // The exception names the second thread and carries other registers than that thread's
        // own, so a test can tell which set was written.
        e.tid = 4243;
        e.code = 11;
        e.flags = 1;
        e.address = 0x1234;
        e.context.has_integer = true;
        e.context.rip = 0x101100;
        e.context.rsp = 0x3fe80;
        e.context.r14 = 0x1414;
        snap.exception = e;
        // Replaces the stack set above so that it fits the exception's rsp: 0x3fe80 - 0x80 is
        // 0x3fe00, and the range ends with the mapping at 0x40000.
        snap.threads[1].stack = {0x3fe00, 0x200};

        snap.handles = {{0, "File", "/dev/null"}, {3, "Pipe", "pipe:[99]"}};
        snap.maps = "00010000-00020000 rw-p 00000000 00:00 0 [stack]\n";
        snap.proc_status = "Name:\tfake\nPid:\t4242\n";
        // The explicit length keeps the embedded NULs: 5 bytes for "fake" and 7 for "--flag", each
        // with its terminator. Without it the string would end after "fake".
        snap.command_line = std::string("fake\0--flag\0", 12);
        snap.cpu_info = "processor\t: 0\n";
    }

    minidump_file write(std::uint32_t flags, std::vector<user_stream> streams = {}) {
        write_request request{flags, 1700000000, std::move(streams)};
        vector_output out;
        const status s = write_minidump(snap, memory, request, out);
        // ASSERT_TRUE cannot be used in a function that returns a value, so after a failed write
        // the reader still gets the bytes and may throw.
        EXPECT_TRUE(s) << s.message();
        const auto& bytes = out.bytes();
        return minidump_file(std::vector<std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()),
            reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()));
    }
};

// Builds a comment stream in the form that the reader's comment() demands: low byte first, closed
// by a two-byte zero.
user_stream comment(std::u16string text) {
    user_stream s{format::comment_w, {}};
    for (char16_t c : text) {
        s.bytes.push_back(static_cast<std::byte>(c & 0xff));
        s.bytes.push_back(static_cast<std::byte>(c >> 8));
    }
    s.bytes.push_back(std::byte{0});
    s.bytes.push_back(std::byte{0});
    return s;
}

// The ASSERT macros leave only this helper, so the calling test goes on after a mismatch and can
// report further ranges.
void expect_pattern(const minidump_file& dump, std::uint64_t start, std::size_t size) {
    const auto bytes = dump.memory(start, size);
    ASSERT_TRUE(bytes) << std::hex << "no memory at 0x" << start;
    for (std::size_t i = 0; i < size; ++i) {
        ASSERT_EQ((*bytes)[i], pattern(start + i)) << std::hex << "at 0x" << start + i;
    }
}

TEST(MinidumpWriter, NormalDumpHoldsEveryStreamWithReaderLayouts) {
    fixture f;
    const auto dump = f.write(0x41960 | format::with_handle_data | format::with_data_segs,
                              {comment(u"Dumped by test\r\nline two")});

    // The flags are stored as requested: the data segment bit, 1, and the handle data bit, 4, turn
    // 0x41960 into 0x41965.
    EXPECT_EQ(dump.flags(), 0x41965u);
    EXPECT_EQ(dump.processor_architecture(), 9u);
    EXPECT_EQ(dump.platform_id(), 0x8201u);
    EXPECT_EQ(dump.csd_version(), "Linux 6.1.0 #1 SMP x86_64");
    EXPECT_EQ(dump.misc_info_size(), 24u);
    EXPECT_EQ(dump.misc_process_id(), 4242u);
    EXPECT_EQ(dump.comment(), u"Dumped by test\r\nline two");
    for (std::uint32_t type : {3u, 4u, 5u, 6u, 7u, 12u, 14u, 15u, 16u, 17u, 19u, 0x47670003u,
                               0x47670004u, 0x47670006u, 0x47670009u}) {
        EXPECT_TRUE(dump.has(type)) << "stream " << std::hex << type;
    }
    EXPECT_FALSE(dump.has(9)) << "no full memory without the flag";
    // Compared with the whole snapshot string, so NULs inside the command line must survive.
    EXPECT_EQ(dump.text_stream(0x47670006), f.snap.command_line);
    EXPECT_EQ(dump.text_stream(0x47670004), f.snap.proc_status);

    const auto threads = dump.threads();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0].tid, 4242u);
    EXPECT_EQ(threads[0].registers.at("r12"), 0x1212121212121212u);
    // The thread's fs_base is written where a Windows dump has the TEB address.
    EXPECT_EQ(threads[0].teb, 0x7000u);
    // The AMD64 bit with the control, integer and segment groups.
    EXPECT_EQ(threads[0].context_flags, 0x00100007u);
    // The crashing thread shows the registers at the fault, and so does the exception stream.
    EXPECT_EQ(threads[1].registers.at("rip"), 0x101100u);
    // The thread's own snapshot has rip 0x101020 and sets no r14, so these values come from the
    // exception's context.
    EXPECT_EQ(threads[1].registers.at("r14"), 0x1414u);
    // A thread that could not be stopped keeps its place with an empty context.
    EXPECT_EQ(threads[2].tid, 4244u);
    // Only the architecture bit is set: it declares no valid register group, yet context_registers
    // accepts the context.
    EXPECT_EQ(threads[2].context_flags, 0x00100000u);
    EXPECT_EQ(threads[2].stack_size, 0u);
    // The third thread has no stack to compare.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(threads[i].stack_start, f.snap.threads[i].stack.start);
        EXPECT_EQ(threads[i].stack_size, f.snap.threads[i].stack.size);
        expect_pattern(dump, threads[i].stack_start, threads[i].stack_size);
    }

    const auto e = dump.exception();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tid, 4243u);
    EXPECT_EQ(e->code, 11u);
    EXPECT_EQ(e->flags, 1u);
    EXPECT_EQ(e->address, 0x1234u);
    // Both streams point at one stored context rather than at two copies.
    EXPECT_EQ(e->context_rva, threads[1].context_rva);
    // The bytes around the faulting instruction, and the module's data segment.
    expect_pattern(dump, 0x101100 - 128, 256);
    expect_pattern(dump, 0x103000, 0x1000);

    const auto modules = dump.modules();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].name, "/lib/libfake.so");
    EXPECT_EQ(modules[0].base, 0x100000u);
    EXPECT_EQ(modules[0].size, 0x4000u);
    EXPECT_EQ(modules[0].build_id, f.snap.modules[0].build_id);

    const auto info = dump.thread_info();
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0].dump_flags, 0u);
    // 0x01 marks the error and 0x10 the invalid context; other bits may be set as well.
    EXPECT_EQ(info[2].dump_flags & 0x11u, 0x11u) << "error thread with an invalid context";
    // The EPERM of the snapshot appears as the HRESULT for access denied.
    EXPECT_EQ(info[2].dump_error, 0x80070005u);

    const auto handles = dump.handles();
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[1].handle, 3u);
    EXPECT_EQ(handles[1].type, "Pipe");
    EXPECT_EQ(handles[1].object, "pipe:[99]");
    // There is one entry per mapping, including those whose bytes are not saved, such as [vvar].
    EXPECT_EQ(dump.memory_info_count(), f.snap.mappings.size());
}

TEST(MinidumpWriter, FlagsSelectTheOptionalStreams) {
    fixture f;
    // Without an exception, stream 6 must be missing as well, so it can stand in the list of
    // absent types below.
    f.snap.exception.reset();
    const auto dump = f.write(0);
    const std::vector<std::uint32_t> always = {3, 4, 5, 7, 15};
    for (std::uint32_t type : {6u, 9u, 12u, 14u, 16u, 17u, 19u}) {
        EXPECT_FALSE(dump.has(type)) << "stream " << type;
    }
    for (std::uint32_t type : always) {
        EXPECT_TRUE(dump.has(type)) << "stream " << type;
    }
    EXPECT_FALSE(dump.memory(0x103000, 16)) << "data segments only with their flag";
}

TEST(MinidumpWriter, FullMemoryComesLastWithoutRepeatingTheMemoryList) {
    fixture f;
    f.snap.untouched = {{0x308000, 0x2000}};
    // Bit 0x2 asks for full memory.
    const auto dump = f.write(0x41962);
    const auto list = dump.memory_list();
    const auto full = dump.memory64_list();
    ASSERT_FALSE(full.empty());
    std::uint64_t list_end = 0;
    for (const auto& r : list) {
        list_end = std::max(list_end, r.rva + r.size);
        for (const auto& g : full) {
            // Two half-open ranges are apart when either ends at or before the start of the other;
            // ranges that merely touch are allowed.
            EXPECT_TRUE(g.start + g.size <= r.start || r.start + r.size <= g.start)
                << std::hex << "0x" << g.start << " is in both lists";
        }
    }
    EXPECT_GE(full.front().rva, list_end) << "full memory follows everything else";
    // Stacks stay in the memory list.
    for (const auto& t : dump.threads()) {
        if (t.stack_size != 0) {
            EXPECT_LT(t.stack_rva, full.front().rva);
        }
    }
    expect_pattern(dump, 0x100000, 0x1000);
    // Crosses from the code mapping into the data mapping, which works only if both lie in one
    // saved range, as memory() does not join neighbours.
    expect_pattern(dump, 0x102000, 0x2000);
    expect_pattern(dump, 0x300000, 0x5000);
    const auto hole = dump.memory(0x305000, 0x1000);
    ASSERT_TRUE(hole) << "an unreadable page keeps its place";
    // Ranges in the Memory64 list have no file offset of their own, so a lost page must still fill
    // its 0x1000 bytes, here with zeros, or everything after it would be read from the wrong
    // place.
    EXPECT_EQ(*hole, std::vector<std::uint8_t>(0x1000, 0));
    expect_pattern(dump, 0x306000, 0x2000);
    EXPECT_FALSE(dump.memory(0x308000, 16)) << "pages never touched are left out";
    // Saving resumes right after the untouched part, 0x308000 + 0x2000, and reaches the heap's end
    // at 0x310000.
    expect_pattern(dump, 0x30a000, 0x6000);
    EXPECT_FALSE(dump.memory(0x200000, 16)) << "[vvar] is never read";
}

TEST(MinidumpWriter, IndirectlyReferencedMemoryFollowsStackWords) {
    fixture f;
    f.snap.exception.reset();
    // Stack words of thread 1: one points into the heap, one just past the heap's start.
    std::vector<std::byte> stack(0x1080);
    const std::uint64_t heap_pointer = 0x304000, edge_pointer = 0x300010;
    // Offset 0x80 in a stack that starts at 0x1ef80 is address 0x1f000, the thread's rsp; the
    // second word lies just above it.
    std::memcpy(stack.data() + 0x80, &heap_pointer, 8);
    std::memcpy(stack.data() + 0x88, &edge_pointer, 8);
    // The other words are zero and point into no mapping, so only the two pointers can bring in
    // memory.
    f.memory.add(0x1ef80, stack);

    const auto with = f.write(format::with_indirectly_referenced_memory);
    expect_pattern(with, heap_pointer - indirect_before, indirect_before + indirect_after);
    // The pointer lies 0x10 bytes into the heap, so the part of its window before it is cut to
    // those 0x10 bytes.
    expect_pattern(with, 0x300000, 0x10 + indirect_after);
    EXPECT_FALSE(with.memory(0x300000 - 16, 16));

    // The same stack words without the flag: the heap must stay out.
    const auto without = f.write(0);
    EXPECT_FALSE(without.memory(heap_pointer, 8));
}

// An output with limited room, standing in for a full disk. A write that does not fit is refused
// whole and uses up nothing: with room for 100, a write of 60 passes, a following one of 50 fails,
// and 40 remain.
class failing_output : public output {
  public:
    explicit failing_output(std::size_t room) : room_(room) {}
    bool write(std::span<const std::byte> bytes) override {
        if (bytes.size() > room_) {
            return false;
        }
        room_ -= bytes.size();
        return true;
    }
    int error() const override { return ENOSPC; }

  private:
    std::size_t room_;
};

TEST(MinidumpWriter, FailuresAreReportedNotHidden) {
    struct row {
        const char* name;
        std::size_t room;
        bool gone;
        std::vector<std::uint32_t> user_types;
        failure expected;
    };
    // A room of 1 << 30 is more than the fixture can fill, so those rows fail for their own reason
    // and not for lack of space. Type 11 is the comment stream, given twice; type 7 is the system
    // info that the writer produces itself.
    const row rows[] = {
        {"disk full at the front", 100, false, {}, failure::write_failed},
        {"disk full in the memory", 40000, false, {}, failure::write_failed},
        {"target gone while copying", 1u << 30, true, {}, failure::process_gone},
        {"a user stream twice", 1u << 30, false, {11, 11}, failure::invalid_argument},
        {"a user stream of a written type", 1u << 30, false, {7}, failure::invalid_argument},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fixture f;
        f.memory.set_gone(r.gone);
        // The room of 40000 also serves as the mark of the row that needs full memory, where the
        // heap alone is 65536 bytes. If that number changes in the table, it must change here too.
        write_request request{r.room == 40000 ? 0x41962u : 0x41960u, 0, {}};
        for (std::uint32_t type : r.user_types) {
            request.user_streams.push_back({type, {std::byte{0}, std::byte{0}}});
        }
        failing_output out(r.room);
        const status s = write_minidump(f.snap, f.memory, request, out);
        EXPECT_EQ(s.kind(), r.expected) << s.message();
        // Only a failed write carries the output's errno; the other rows are checked by kind
        // alone.
        if (r.expected == failure::write_failed) {
            EXPECT_EQ(s.system_error(), ENOSPC);
        }
    }
}

TEST(MinidumpRanges, MergeAndSubtract) {
    using ranges = std::vector<address_range>;
    auto same = [](const ranges& a, const ranges& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].start != b[i].start || a[i].size != b[i].size)
                return false;
        }
        return true;
    };
    // The input is unsorted on purpose. {10, 5} touches {0, 10} and they become {0, 15}, {32, 2}
    // disappears inside {30, 10}, and the empty {50, 0} is dropped.
    EXPECT_TRUE(same(merge_ranges({{30, 10}, {0, 10}, {10, 5}, {32, 2}, {50, 0}}),
                     ranges{{0, 15}, {30, 10}}));
    // Pairs are start and size. Removing 10-20 and 50-110 from 0-100 leaves 0-10 and 20-50; the
    // second cut may run past the end.
    EXPECT_TRUE(same(subtract_ranges({{0, 100}}, {{10, 10}, {50, 60}}), ranges{{0, 10}, {20, 30}}));
    // A single cut, 5-25, trims the tail of one range and the head of the next.
    EXPECT_TRUE(same(subtract_ranges({{0, 10}, {20, 10}}, {{5, 20}}), ranges{{0, 5}, {25, 5}}));
    EXPECT_TRUE(same(subtract_ranges({{0, 10}}, {}), ranges{{0, 10}}));
    // A range that is removed entirely leaves nothing behind, not an entry of size 0.
    EXPECT_TRUE(same(subtract_ranges({{0, 10}}, {{0, 10}}), ranges{}));
}

TEST(MinidumpStrings, Utf8BecomesUtf16AndBadBytesBecomeReplacements) {
    // Every byte that cannot be part of a valid sequence becomes its own U+FFFD, and decoding
    // resumes at the next byte, so the z after 0xff survives. The last row would decode to d800,
    // which UTF-8 does not allow.
    const struct {
        std::string in;
        std::u16string out;
    } rows[] = {
        {"/usr/lib/libc.so.6", u"/usr/lib/libc.so.6"},
        {"caf\xc3\xa9", u"caf\u00e9"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"a\xffz", u"a\ufffdz"},
        {"\xc3", u"\ufffd"},                      // cut short at the end
        {"\xe2\x82", u"\ufffd\ufffd"},            // cut short, each byte replaced
        {"\xc0\xaf", u"\ufffd\ufffd"},            // overlong
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // a surrogate in UTF-8
    };
    for (const auto& row : rows) {
        EXPECT_EQ(utf8_to_utf16(row.in), row.out) << row.in;
    }
}

// The test reader itself: one valid file, one corrupted field at a time.
TEST(MinidumpReader, RejectsCorruptFiles) {
    fixture f;
    f.snap.modules[0].path = "/lib/x.so";
    vector_output out;
    ASSERT_TRUE(write_minidump(f.snap, f.memory, {0, 0, {}}, out));
    std::vector<std::uint8_t> good(out.bytes().size());
    std::memcpy(good.data(), out.bytes().data(), good.size());
    // The untouched file must pass first, or the throws below would prove nothing about the
    // corrupted field.
    ASSERT_NO_THROW(minidump_file{good}.modules());

    const minidump_file valid(good);
    const auto types = valid.stream_types();
    // Gives the file offset of a stream's directory entry, counting 12 bytes per entry after the
    // 32-byte header. This needs stream_types() to match the directory one to one, with no unused
    // entry skipped. The fallback is typed because both returns of a lambda must agree.
    const auto type_at = [&](std::uint32_t type) {
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (types[i] == type)
                return 32 + i * 12;
        }
        return std::size_t{0};
    };
    // An entry is type, size and offset, four bytes each, so + 8 reaches the offset.
    const auto module_list = valid.get<std::uint32_t>(type_at(4) + 8);
    // Skips the list's count, then goes to the name offset inside the first module.
    const auto name_rva = valid.get<std::uint32_t>(module_list + 4 + 20);
    // Each row overwrites four bytes. The duplicate row turns the memory list's type into that of
    // the module list. With a count of 2 the module list would need 220 bytes, but it has 112.
    const struct {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
    } rows[] = {
        {"signature", 0, 0x12345678},
        {"version", 4, 0xa792},
        {"directory past the end", 12, 0xfffffff0},
        {"stream past the end", type_at(4) + 8, 0xfffffff0},
        {"duplicate stream type", type_at(5), 4},
        {"odd string length", name_rva, 3},
        {"module list count", module_list, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto bad = good;
        std::memcpy(bad.data() + row.offset, &row.value, 4);
        // The constructor rejects the first five rows; the string and count rows pass it and fail
        // only in modules(), so both calls are needed.
        EXPECT_THROW(minidump_file{bad}.modules(), test::reader_error);
    }
}

}  // namespace
}  // namespace ozm::minidump
