// The plain description of a captured process that the stream writers turn into a minidump:
// threads with their registers and stacks, modules, mappings, the exception, and the raw /proc
// texts. The capture stage fills it from a live process; tests fill it by hand (see
// fake_memory.h for the memory behind it). Nothing here refers to the operating system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ozm::minidump {

// The x86-64 registers of one thread, in the kernel's user_regs_struct order, plus the
// floating-point image and the debug registers.
struct cpu_context {
    std::uint64_t r15 = 0, r14 = 0, r13 = 0, r12 = 0, rbp = 0, rbx = 0, r11 = 0, r10 = 0;
    std::uint64_t r9 = 0, r8 = 0, rax = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, orig_rax = 0;
    std::uint64_t rip = 0, cs = 0, eflags = 0, rsp = 0, ss = 0, fs_base = 0, gs_base = 0;
    std::uint64_t ds = 0, es = 0, fs = 0, gs = 0;
    bool has_integer = false;             // the general registers above are valid
    std::array<std::byte, 512> fxsave{};  // FXSAVE64 image (x87, MXCSR, XMM0-15)
    bool has_floating_point = false;
    std::array<std::uint64_t, 8> debug{};  // DR0-DR7 (DR4/DR5 unused)
    bool has_debug = false;
};

// A range of the target's address space.
struct address_range {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint64_t end() const { return start + size; }
    bool contains(std::uint64_t a) const { return a >= start && a - start < size; }
};

struct thread_snapshot {
    std::uint32_t tid = 0;
    cpu_context context;
    address_range stack;            // the stack bytes to save (empty when unknown)
    int error = 0;                  // errno when the thread could not be stopped or read
    std::uint64_t create_time = 0;  // FILETIME units (100 ns since 1601)
    std::uint64_t user_time = 0;    // 100 ns units
    std::uint64_t kernel_time = 0;  // 100 ns units
    std::uint64_t affinity = 0;     // CPU mask (first 64 CPUs)
    std::string name;               // the thread's comm
};

// One line of /proc/PID/maps.
struct mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool readable = false, writable = false, executable = false, shared = false;
    std::uint64_t offset = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string path;  // empty for anonymous memory; " (deleted)" stripped
    bool deleted = false;
    std::uint64_t size() const { return end - start; }
};

struct module_snapshot {
    std::string path;        // full path, or the vdso's name
    std::uint64_t base = 0;  // start of the offset-0 mapping
    std::uint64_t size = 0;  // through the end of its last mapping
    std::vector<std::uint8_t> build_id;
    std::vector<address_range> data;  // its writable mappings (.data, .bss)
};

struct exception_snapshot {
    std::uint32_t tid = 0;
    std::uint32_t code = 0;                 // signal number
    std::uint32_t flags = 0;                // si_code
    std::uint64_t address = 0;              // fault address
    std::vector<std::uint64_t> parameters;  // at most 15
    cpu_context context;                    // registers at the fault
};

struct handle_snapshot {
    std::uint64_t handle = 0;  // the descriptor number
    std::string type;          // "File", "Pipe", "Socket", ...
    std::string object;        // the descriptor's target as /proc shows it
};

struct link_map_entry {
    std::uint64_t addr = 0;  // load bias
    std::string name;
    std::uint64_t ld = 0;  // its dynamic section
};

// The dynamic linker's debug record and the list of loaded objects.
struct dso_debug_snapshot {
    std::uint32_t version = 0;
    std::uint64_t brk = 0;
    std::uint64_t ldbase = 0;
    std::uint64_t dynamic = 0;  // address of the executable's dynamic section
    std::vector<std::byte> dynamic_bytes;
    std::vector<link_map_entry> link_maps;
};

struct system_snapshot {
    std::uint16_t processor_level = 0;     // cpu family
    std::uint16_t processor_revision = 0;  // model << 8 | stepping
    std::uint8_t processor_count = 0;
    std::uint32_t major_version = 0, minor_version = 0, build_number = 0;  // kernel release
    std::string os_description;  // uname: sysname release version machine
    std::array<std::uint32_t, 3> vendor_id{};
    std::uint32_t version_information = 0;
    std::uint32_t feature_information = 0;
    std::uint32_t amd_extended_features = 0;
};

struct process_snapshot {
    std::uint32_t pid = 0;
    std::uint32_t create_time = 0;  // seconds since 1970
    std::uint32_t user_time = 0;    // seconds
    std::uint32_t kernel_time = 0;  // seconds
    bool has_times = false;
    system_snapshot system;
    std::vector<thread_snapshot> threads;
    std::vector<module_snapshot> modules;
    std::vector<mapping> mappings;
    std::optional<exception_snapshot> exception;
    std::vector<handle_snapshot> handles;
    std::optional<dso_debug_snapshot> dso_debug;
    std::string token;  // identity and capabilities, as text
    // Raw /proc and /etc texts; an empty one is not written.
    std::string cpu_info, proc_status, lsb_release, command_line, environment, auxv, maps;
    // Extra ranges the capture chose to save (thread control blocks, auxv and environment).
    std::vector<address_range> extra_memory;
    // Private anonymous pages that were never touched (left out of full memory).
    std::vector<address_range> untouched;
};

}  // namespace ozm::minidump
