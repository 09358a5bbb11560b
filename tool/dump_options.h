// The parsed command line of one run: which process to dump, where its exception records lie,
// what the dump contains, where it goes and how often dumps may be written. A plain value that
// owns its strings; the run driver hands a copy of it to the minidump writer.
//
//   dump_options options = parse_options(argc, argv);
//   if (options.pid != 0) write_minidump(options);
#pragma once

#include <cstdint>
#include <string>

namespace ozm::tool {

struct dump_options {
    std::int32_t pid = 0;           // process to dump; 0 means "no dump" (help was asked for)
    std::int32_t thread_id = 0;     // thread that raised the exception
    std::int32_t min_interval = 0;  // flood control, minutes between two dumps
    std::int32_t dump_level = 0;    // 1 adds the whole memory; every other value adds nothing
    bool handle_data = false;       // add the open handles
    bool data_segs = false;         // add the modules' data segments
    std::uint64_t exception_ptr =
        0;                   // address of the exception pointers record in the target; 0: none
    std::wstring dump_file;  // the dump file's name
    std::wstring comment;    // text added to the dump's comment stream
};

}  // namespace ozm::tool
