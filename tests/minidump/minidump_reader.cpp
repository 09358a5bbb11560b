/*
 * Parses a minidump held in one byte vector and hands its contents out as plain structs. The
 * constructor checks the header and the stream directory, then records each stream's size and file
 * offset by type, together with the directory order. The accessors look a stream up in that table
 * and read fields at fixed offsets with get, which goes through slice and so cannot read past the
 * file's end. Lists are checked against the count they declare before their entries are read, and
 * file offsets found inside entries are followed through slice, string_at or context_registers.
 */
#include "minidump_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace ozm::minidump::test {

std::span<const std::uint8_t> minidump_file::slice(std::uint64_t offset, std::uint64_t size) const {
    // The offset is tested first so that the subtraction cannot wrap, and offset + size is never
    // formed because it could overflow. In a file of 100 bytes, 96+8 fails since 8 > 4, while
    // 100+0 passes and gives an empty span.
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
        throw reader_error("range " + std::to_string(offset) + "+" + std::to_string(size) +
                           " is outside the file of " + std::to_string(bytes_.size()) + " bytes");
    }
    return std::span(bytes_).subspan(offset, size);
}

minidump_file::minidump_file(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    // The value is "MDMP" read as a little-endian integer. A file shorter than four bytes already
    // fails inside get.
    if (get<std::uint32_t>(0) != 0x504d444d) {
        throw reader_error("bad signature");
    }
    // Only the low 16 bits are the format version; the high half is left to the program that wrote
    // the dump, so it must not be compared.
    if ((get<std::uint32_t>(4) & 0xffff) != 0xa793) {
        throw reader_error("bad version");
    }
    const auto count = get<std::uint32_t>(8);
    const auto directory = get<std::uint32_t>(12);
    flags_ = get<std::uint64_t>(24);
    // Checks the whole directory before the loop; the count is widened to 64 bits first, so a huge
    // count cannot wrap to a small size.
    slice(directory, std::uint64_t{count} * 12);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto type = get<std::uint32_t>(directory + i * 12);
        const auto size = get<std::uint32_t>(directory + i * 12 + 4);
        const auto rva = get<std::uint32_t>(directory + i * 12 + 8);
        // The result is dropped: the call is here to reject a stream that leaves the file, even
        // one that no test asks for.
        slice(rva, size);
        // Empty entries of type 0 are unused directory slots and may occur several times, so they
        // are skipped before the duplicate check.
        if (type == 0 && size == 0) {
            continue;
        }
        // emplace leaves an existing entry alone and reports false, which is how a repeated type
        // is noticed. The pair holds the size first and the offset second.
        if (!streams_.emplace(type, std::make_pair(size, rva)).second) {
            throw reader_error("duplicate stream type " + std::to_string(type));
        }
        order_.push_back(type);
    }
}

minidump_file minidump_file::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw reader_error("cannot open " + path);
    }
    // Stream buffer iterators copy the raw bytes; formatted extraction would skip those that look
    // like white space.
    return minidump_file(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>()));
}

std::vector<std::uint32_t> minidump_file::stream_types() const {
    return order_;
}

std::span<const std::uint8_t> minidump_file::stream(std::uint32_t type) const {
    const auto it = streams_.find(type);
    if (it == streams_.end()) {
        throw reader_error("no stream of type " + std::to_string(type));
    }
    // The pair is (size, rva) while slice takes offset then size, hence the swapped order.
    return slice(it->second.second, it->second.first);
}

std::string minidump_file::text_stream(std::uint32_t type) const {
    const auto s = stream(type);
    return std::string(s.begin(), s.end());
}

// Reads a length-prefixed UTF-16LE string and returns it as UTF-8. The length counts bytes, not
// characters, and leaves out the terminator: "abc" has length 6, takes 8 bytes after the length
// field, and must have zeros at units[6] and units[7].
std::string minidump_file::string_at(std::uint32_t rva) const {
    const auto length = get<std::uint32_t>(rva);
    if (length % 2 != 0) {
        throw reader_error("odd string length");
    }
    const auto units = slice(rva + 4, length + 2);
    if (units[length] != 0 || units[length + 1] != 0) {
        throw reader_error("string without terminator");
    }
    std::string out;
    for (std::uint32_t i = 0; i < length; i += 2) {
        std::uint32_t cp = units[i] | (units[i + 1] << 8);
        if (cp >= 0xd800 && cp < 0xdc00) {
            // A high surrogate in the last unit has no partner; without this test the terminator
            // would be taken for its low half.
            if (i + 2 >= length) {
                throw reader_error("unpaired surrogate");
            }
            const std::uint32_t low = units[i + 2] | (units[i + 3] << 8);
            if (low < 0xdc00 || low > 0xdfff) {
                throw reader_error("unpaired surrogate");
            }
            // Each half carries ten bits. For d83d de00 this gives 0x10000 + 0xf400 + 0x200 =
            // 0x1f600.
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
            // Steps over the low half; the loop's own increment then moves past the high one.
            i += 2;
        } else if (cp >= 0xdc00 && cp <= 0xdfff) {
            throw reader_error("unpaired surrogate");
        }
        // Encodes the code point in one to four UTF-8 bytes, six bits to each continuation byte.
        // 0xe9 takes the two-byte form: 0xc0 | 3 and 0x80 | 0x29, which is c3 a9.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    return out;
}

std::map<std::string, std::uint64_t> minidump_file::context_registers(std::uint32_t rva,
                                                                      std::uint32_t size) const {
    // 1232 bytes is the size of the AMD64 CONTEXT structure, and the offsets below hold for that
    // layout alone.
    if (size != 1232) {
        throw reader_error("context of " + std::to_string(size) + " bytes");
    }
    slice(rva, size);
    const auto flags = get<std::uint32_t>(rva + 0x30);
    if ((flags & 0x00100000) == 0) {
        throw reader_error("context without the AMD64 flag");
    }
    std::map<std::string, std::uint64_t> r;
    // The order is that of the structure, not alphabetical: rsp is fifth, so it is read at 0x78 +
    // 4 * 8 = 0x98, and rip, the seventeenth, at 0xf8.
    static const char* const names[] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp",
                                        "rsi", "rdi", "r8",  "r9",  "r10", "r11",
                                        "r12", "r13", "r14", "r15", "rip"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        r[names[i]] = get<std::uint64_t>(rva + 0x78 + i * 8);
    }
    r["flags"] = flags;
    r["eflags"] = get<std::uint32_t>(rva + 0x44);
    r["cs"] = get<std::uint16_t>(rva + 0x38);
    r["mxcsr"] = get<std::uint32_t>(rva + 0x34);
    r["xmm0_low"] = get<std::uint64_t>(rva + 0x1a0);
    r["dr7"] = get<std::uint64_t>(rva + 0x70);
    return r;
}

std::vector<read_thread> minidump_file::threads() const {
    const auto s = stream(3);
    const auto rva = streams_.at(3).second;
    const auto count = get<std::uint32_t>(rva);
    // The stream must be exactly the count plus 48 bytes per thread, so three threads need 148
    // bytes. Trailing padding is rejected too.
    if (s.size() != 4 + std::uint64_t{count} * 48) {
        throw reader_error("thread list of a wrong size");
    }
    std::vector<read_thread> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = rva + 4 + i * 48;
        read_thread t;
        // The suspend count and the two priority fields at offsets 4 to 15 are passed over.
        t.tid = get<std::uint32_t>(at);
        t.teb = get<std::uint64_t>(at + 16);
        t.stack_start = get<std::uint64_t>(at + 24);
        t.stack_size = get<std::uint32_t>(at + 32);
        t.stack_rva = get<std::uint32_t>(at + 36);
        t.context_size = get<std::uint32_t>(at + 40);
        t.context_rva = get<std::uint32_t>(at + 44);
        // Only a bounds check on the saved stack; its bytes are fetched later through memory or
        // slice.
        slice(t.stack_rva, t.stack_size);
        // Throws on a bad context, so one broken thread fails the whole list. On success "flags"
        // is present for the next line.
        t.registers = context_registers(t.context_rva, t.context_size);
        t.context_flags = static_cast<std::uint32_t>(t.registers["flags"]);
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<read_module> minidump_file::modules() const {
    const auto s = stream(4);
    const auto rva = streams_.at(4).second;
    const auto count = get<std::uint32_t>(rva);
    if (s.size() != 4 + std::uint64_t{count} * 108) {
        throw reader_error("module list of a wrong size");
    }
    std::vector<read_module> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = rva + 4 + i * 108;
        read_module m;
        m.base = get<std::uint64_t>(at);
        m.size = get<std::uint32_t>(at + 8);
        if (m.size == 0) {
            throw reader_error("module of size 0");
        }
        // The entry holds the file offset of the name, not the name itself.
        m.name = string_at(get<std::uint32_t>(at + 20));
        const auto cv_size = get<std::uint32_t>(at + 76);
        const auto cv_rva = get<std::uint32_t>(at + 80);
        const auto cv = slice(cv_rva, cv_size);
        // The size is tested before the signature so that a shorter record is not judged by bytes
        // beyond its end. What follows the four signature bytes is the build id: a 24-byte record
        // yields 20 bytes. Other records leave build_id empty.
        if (cv_size >= 4 && get<std::uint32_t>(cv_rva) == 0x4270454c) {
            m.build_id.assign(cv.begin() + 4, cv.end());
        }
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<read_range> minidump_file::memory_list() const {
    const auto s = stream(5);
    const auto rva = streams_.at(5).second;
    const auto count = get<std::uint32_t>(rva);
    if (s.size() != 4 + std::uint64_t{count} * 16) {
        throw reader_error("memory list of a wrong size");
    }
    std::vector<read_range> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = rva + 4 + i * 16;
        read_range r{get<std::uint64_t>(at), get<std::uint32_t>(at + 8),
                     get<std::uint32_t>(at + 12)};
        slice(r.rva, r.size);
        // Comparing with the last range is enough because the earlier ones are already in order. A
        // range may start exactly where the previous one ends.
        if (!out.empty() && r.start < out.back().start + out.back().size) {
            throw reader_error("memory list ranges overlap or are unsorted");
        }
        out.push_back(r);
    }
    return out;
}

std::vector<read_range> minidump_file::memory64_list() const {
    const auto s = stream(9);
    const auto rva = streams_.at(9).second;
    const auto count = get<std::uint64_t>(rva);
    // This list stores one file offset for all its ranges, whose bytes lie one after another.
    std::uint64_t base = get<std::uint64_t>(rva + 8);
    if (s.size() != 16 + count * 16) {
        throw reader_error("Memory64 list of a wrong size");
    }
    std::vector<read_range> out;
    for (std::uint64_t i = 0; i < count; ++i) {
        read_range r{get<std::uint64_t>(rva + 16 + i * 16), get<std::uint64_t>(rva + 24 + i * 16),
                     base};
        slice(r.rva, r.size);
        // A range's offset is the sum of the sizes before it: with a base of 0x1000 and a first
        // size of 0x2000, the second range is at 0x3000. Entry order therefore matters.
        base += r.size;
        out.push_back(r);
    }
    return out;
}

std::optional<read_exception> minidump_file::exception() const {
    if (!has(6)) {
        return std::nullopt;
    }
    const auto s = stream(6);
    if (s.size() != 168) {
        throw reader_error("exception stream of a wrong size");
    }
    const auto rva = streams_.at(6).second;
    read_exception e;
    e.tid = get<std::uint32_t>(rva);
    e.code = get<std::uint32_t>(rva + 8);
    e.flags = get<std::uint32_t>(rva + 12);
    e.address = get<std::uint64_t>(rva + 24);
    const auto n = get<std::uint32_t>(rva + 32);
    // The record has room for 15 parameters, from offset 40 to 160; a sixteenth would be read from
    // the context's size and offset.
    if (n > 15) {
        throw reader_error("too many exception parameters");
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        e.parameters.push_back(get<std::uint64_t>(rva + 40 + i * 8));
    }
    e.context_size = get<std::uint32_t>(rva + 160);
    e.context_rva = get<std::uint32_t>(rva + 164);
    // Called for its checks only; the caller gets the location and can decode the registers
    // itself.
    context_registers(e.context_rva, e.context_size);
    return e;
}

std::uint32_t minidump_file::processor_architecture() const {
    if (stream(7).size() != 56) {
        throw reader_error("system info of a wrong size");
    }
    return get<std::uint16_t>(streams_.at(7).second);
}

std::uint32_t minidump_file::platform_id() const {
    return get<std::uint32_t>(streams_.at(7).second + 20);
}

std::string minidump_file::csd_version() const {
    // The field holds the file offset of a string, which string_at then decodes.
    return string_at(get<std::uint32_t>(streams_.at(7).second + 24));
}

std::uint32_t minidump_file::misc_info_size() const {
    const auto size = static_cast<std::uint32_t>(stream(15).size());
    if (size != 24 && size != 44 && size != 232 && size != 832 && size != 1364) {
        throw reader_error("misc info of a size readers reject");
    }
    // The structure starts with its own size, and readers use it to tell which fields are present,
    // so it must agree with the directory.
    if (get<std::uint32_t>(streams_.at(15).second) != size) {
        throw reader_error("misc info size field differs from the stream size");
    }
    return size;
}

std::uint32_t minidump_file::misc_process_id() const {
    return get<std::uint32_t>(streams_.at(15).second + 8);
}

std::vector<read_handle> minidump_file::handles() const {
    const auto rva = streams_.at(12).second;
    stream(12);
    const auto header = get<std::uint32_t>(rva);
    const auto entry = get<std::uint32_t>(rva + 4);
    const auto count = get<std::uint32_t>(rva + 8);
    // The header and entry sizes come from the file, so the table's extent is worked out from them
    // in 64 bits before any entry is read.
    slice(rva, header + std::uint64_t{entry} * count);
    std::vector<read_handle> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Steps by the declared entry size, so longer entries with extra trailing fields still
        // read correctly.
        const std::uint64_t at = rva + header + std::uint64_t{i} * entry;
        out.push_back({get<std::uint64_t>(at), string_at(get<std::uint32_t>(at + 8)),
                       string_at(get<std::uint32_t>(at + 12))});
    }
    return out;
}

std::vector<read_thread_info> minidump_file::thread_info() const {
    const auto rva = streams_.at(17).second;
    stream(17);
    const auto header = get<std::uint32_t>(rva);
    const auto entry = get<std::uint32_t>(rva + 4);
    const auto count = get<std::uint32_t>(rva + 8);
    // Unlike in handles, these sizes are fixed, and the loop below relies on them with its literal
    // 12 and 64.
    if (header != 12 || entry != 64) {
        throw reader_error("thread info list with odd header or entry size");
    }
    std::vector<read_thread_info> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = rva + 12 + std::uint64_t{i} * 64;
        out.push_back({get<std::uint32_t>(at), get<std::uint32_t>(at + 4),
                       get<std::uint32_t>(at + 8), get<std::uint64_t>(at + 16)});
    }
    return out;
}

std::size_t minidump_file::memory_info_count() const {
    const auto rva = streams_.at(16).second;
    const auto s = stream(16);
    const auto count = get<std::uint64_t>(rva + 8);
    if (get<std::uint32_t>(rva) != 16 || get<std::uint32_t>(rva + 4) != 48 ||
        s.size() != 16 + count * 48) {
        throw reader_error("memory info list of a wrong size");
    }
    return static_cast<std::size_t>(count);
}

std::u16string minidump_file::comment() const {
    const auto s = stream(11);
    if (s.size() % 2 != 0 || s.size() < 2 || s[s.size() - 1] != 0 || s[s.size() - 2] != 0) {
        throw reader_error("comment stream is not NUL-terminated UTF-16");
    }
    std::u16string out;
    // Stops before the terminator: a stream of 6 bytes yields two units, at 0 and 2.
    for (std::size_t i = 0; i + 2 < s.size(); i += 2) {
        out.push_back(static_cast<char16_t>(s[i] | (s[i + 1] << 8)));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> minidump_file::memory(std::uint64_t address,
                                                               std::size_t size) const {
    // The memory list must be present, since memory_list throws without it; the Memory64 list is
    // optional. The memory list's ranges are searched first.
    std::vector<read_range> ranges = memory_list();
    if (has(9)) {
        const auto more = memory64_list();
        ranges.insert(ranges.end(), more.begin(), more.end());
    }
    for (const read_range& r : ranges) {
        // The first test keeps the subtraction from wrapping. One range must hold the whole
        // request, as neighbours are not joined: 0x20 bytes at 0x10f0 do not fit a range of 0x100
        // bytes at 0x1000, because 0xf0 + 0x20 is 0x110.
        if (address >= r.start && address - r.start + size <= r.size) {
            const auto bytes = slice(r.rva + (address - r.start), size);
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
    }
    return std::nullopt;
}

}  // namespace ozm::minidump::test
