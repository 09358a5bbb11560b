// The on-disk minidump format: plain little-endian records packed to 4 bytes, the stream numbers
// and the content flags, each size pinned by a static_assert. The stream writers fill these and
// copy them into the file; the test-side reader parses the same records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ozm::minidump::format {

// Stored little-endian, so the bytes in the file are 4d 44 4d 50, which read as MDMP.
inline constexpr std::uint32_t signature = 0x504d444d;  // "MDMP"
inline constexpr std::uint32_t version = 0x0000a793;

// Stream numbers.
enum stream : std::uint32_t {
    thread_list = 3,
    module_list = 4,
    // Entries of this stream each carry a 32-bit size and offset; memory64_list entries carry
    // 64-bit sizes and share one base offset, so large memory belongs there.
    memory_list = 5,
    exception = 6,
    system_info = 7,
    memory64_list = 9,
    comment_w = 11,
    handle_data = 12,
    unloaded_module_list = 14,
    misc_info = 15,
    memory_info_list = 16,
    thread_info_list = 17,
    token = 19,
    // The linux_ numbers run in sequence from here to 0x4767000a, far above the small numbers
    // before them, so the two groups cannot collide.
    linux_cpu_info = 0x47670003,
    linux_proc_status = 0x47670004,
    linux_lsb_release = 0x47670005,
    linux_cmd_line = 0x47670006,
    linux_environ = 0x47670007,
    linux_auxv = 0x47670008,
    linux_maps = 0x47670009,
    linux_dso_debug = 0x4767000a,
};

// Content flags (the dump type), as the header's Flags field records them.
enum content : std::uint32_t {
    // Each value is a single bit, so a dump type is an OR of them. In plan_memory this one adds
    // the data ranges of every module to the memory list.
    with_data_segs = 0x1,
    // Fills the plan's separate full list; ranges already in the memory list are cut out of it.
    with_full_memory = 0x2,
    with_handle_data = 0x4,
    with_unloaded_modules = 0x20,
    // Makes plan_memory read the thread stacks and keep writable memory around the addresses found
    // there.
    with_indirectly_referenced_memory = 0x40,
    filter_module_paths = 0x80,
    with_process_thread_data = 0x100,
    with_full_memory_info = 0x800,
    with_thread_info = 0x1000,
    with_token_information = 0x40000,
};

inline constexpr std::uint32_t context_amd64 = 0x00100000;
// Each group includes the architecture bit, so a plain nonzero test proves nothing: 0x00100000 &
// context_control is 0x00100000 even without control registers. Compare the masked result with the
// whole group value.
inline constexpr std::uint32_t context_control = context_amd64 | 0x1;
inline constexpr std::uint32_t context_integer = context_amd64 | 0x2;
inline constexpr std::uint32_t context_segments = context_amd64 | 0x4;
inline constexpr std::uint32_t context_floating_point = context_amd64 | 0x8;
inline constexpr std::uint32_t context_debug_registers = context_amd64 | 0x10;

inline constexpr std::uint16_t processor_architecture_amd64 = 9;
inline constexpr std::uint32_t platform_linux = 0x8201;
// Spelled from the high byte down; in the file the bytes come out reversed, as 4c 45 70 42.
inline constexpr std::uint32_t codeview_elf_signature = 0x4270454c;  // 'BpEL'
inline constexpr std::uint32_t exception_code_dump_requested = 0xffffffff;

// Thread info flags.
inline constexpr std::uint32_t thread_error = 0x1;
inline constexpr std::uint32_t thread_invalid_info = 0x8;
inline constexpr std::uint32_t thread_invalid_context = 0x10;

// Memory info values.
inline constexpr std::uint32_t mem_commit = 0x1000;
inline constexpr std::uint32_t mem_private = 0x20000;
inline constexpr std::uint32_t mem_mapped = 0x40000;
inline constexpr std::uint32_t mem_image = 0x1000000;
inline constexpr std::uint32_t page_noaccess = 0x01;
inline constexpr std::uint32_t page_readonly = 0x02;
inline constexpr std::uint32_t page_readwrite = 0x04;
inline constexpr std::uint32_t page_writecopy = 0x08;
inline constexpr std::uint32_t page_execute = 0x10;
// Protections are distinct values, not permission bits to combine: execute plus read is 0x20,
// while page_execute | page_readonly would give 0x12.
inline constexpr std::uint32_t page_execute_read = 0x20;
inline constexpr std::uint32_t page_execute_readwrite = 0x40;
inline constexpr std::uint32_t page_execute_writecopy = 0x80;

#pragma pack(push, 4)

// The offset counts from the start of the file and has 32 bits, so whatever a location describes
// must start below 4 GiB. An empty one, as memory_list_writer::find returns for memory that was
// not saved, has both fields zero.
struct location {
    std::uint32_t data_size;
    std::uint32_t rva;
};

struct header {
    std::uint32_t signature;
    std::uint32_t version;
    std::uint32_t number_of_streams;
    std::uint32_t stream_directory_rva;
    std::uint32_t checksum;
    std::uint32_t time_date_stamp;
    std::uint64_t flags;
};

struct directory {
    std::uint32_t stream_type;
    location loc;
};

// start is an address in the dumped process, memory a place in the file. In the memory list these
// entries follow a 4-byte count directly, so the first start lies at offset 4 of the body.
struct memory_descriptor {
    std::uint64_t start;
    location memory;
};

// Holds no file offset: an entry's bytes begin at base_rva plus the sizes of the entries before
// it. With base 0x10000 and sizes 0x2000 and 0x1000, the second begins at 0x12000.
struct memory_descriptor64 {
    std::uint64_t start;
    std::uint64_t size;
};

struct memory64_list_header {
    std::uint64_t count;
    std::uint64_t base_rva;
};

struct thread {
    std::uint32_t thread_id;
    std::uint32_t suspend_count;
    std::uint32_t priority_class;
    std::uint32_t priority;
    std::uint64_t teb;
    memory_descriptor stack;
    location context;
};

struct fixed_file_info {
    std::uint32_t fields[13];
};

// Packing changes this record: reserved0 falls at offset 92, which is no multiple of 8, so natural
// alignment would insert four bytes and make it 112 bytes long.
struct module {
    std::uint64_t base_of_image;
    std::uint32_t size_of_image;
    std::uint32_t checksum;
    std::uint32_t time_date_stamp;
    // A bare offset is enough, because a string laid out by add_string begins with its own byte
    // length.
    std::uint32_t module_name_rva;
    fixed_file_info version_info;
    location cv_record;
    location misc_record;
    std::uint64_t reserved0;
    std::uint64_t reserved1;
};

struct exception_record {
    std::uint32_t exception_code;
    std::uint32_t exception_flags;
    // Shares its name with the struct, which C++ allows only while the struct declares no
    // constructor.
    std::uint64_t exception_record;
    std::uint64_t exception_address;
    std::uint32_t number_parameters;
    // Puts exception_information at offset 32, a multiple of 8. Packing to 4 would not add this
    // gap, so it has to be a field.
    std::uint32_t unused_alignment;
    std::uint64_t exception_information[15];
};

struct exception_stream {
    std::uint32_t thread_id;
    std::uint32_t alignment;
    exception_record record;
    location thread_context;
};

struct system_info_record {
    std::uint16_t processor_architecture;
    std::uint16_t processor_level;
    std::uint16_t processor_revision;
    std::uint8_t number_of_processors;
    std::uint8_t product_type;
    std::uint32_t major_version;
    std::uint32_t minor_version;
    std::uint32_t build_number;
    std::uint32_t platform_id;
    std::uint32_t csd_version_rva;
    std::uint16_t suite_mask;
    std::uint16_t reserved2;
    std::uint32_t vendor_id[3];
    std::uint32_t version_information;
    std::uint32_t feature_information;
    std::uint32_t amd_extended_cpu_features;
};

struct misc_info_record {  // version 1: process id and times
    std::uint32_t size_of_info;
    std::uint32_t flags1;
    std::uint32_t process_id;
    std::uint32_t process_create_time;
    std::uint32_t process_user_time;
    std::uint32_t process_kernel_time;
};
// The misc_ bits go into flags1 and tell readers which fields hold values, so set a bit together
// with its fields.
inline constexpr std::uint32_t misc_process_id = 0x1;
inline constexpr std::uint32_t misc_process_times = 0x2;

struct memory_info_list_header {
    std::uint32_t size_of_header;
    // Readers step from entry to entry by this size, so it must match the records that follow.
    std::uint32_t size_of_entry;
    std::uint64_t number_of_entries;
};

struct memory_info {
    std::uint64_t base_address;
    std::uint64_t allocation_base;
    std::uint32_t allocation_protect;
    // Stands for the gap natural alignment would leave: region_size stays at offset 24, and
    // alignment2 rounds the record up to 48.
    std::uint32_t alignment1;
    std::uint64_t region_size;
    std::uint32_t state;
    std::uint32_t protect;
    std::uint32_t type;
    std::uint32_t alignment2;
};

struct thread_info_list_header {
    std::uint32_t size_of_header;
    std::uint32_t size_of_entry;
    std::uint32_t number_of_entries;
};

struct thread_info {
    std::uint32_t thread_id;
    std::uint32_t dump_flags;
    std::uint32_t dump_error;
    std::uint32_t exit_status;
    std::uint64_t create_time;
    std::uint64_t exit_time;
    std::uint64_t kernel_time;
    std::uint64_t user_time;
    std::uint64_t start_address;
    std::uint64_t affinity;
};

struct handle_data_header {
    std::uint32_t size_of_header;
    std::uint32_t size_of_descriptor;
    std::uint32_t number_of_descriptors;
    std::uint32_t reserved;
};

struct handle_descriptor {
    std::uint64_t handle;
    std::uint32_t type_name_rva;
    std::uint32_t object_name_rva;
    std::uint32_t attributes;
    std::uint32_t granted_access;
    std::uint32_t handle_count;
    std::uint32_t pointer_count;
};

struct unloaded_module_list_header {
    std::uint32_t size_of_header;
    std::uint32_t size_of_entry;
    std::uint32_t number_of_entries;
};

struct token_info_list_header {
    std::uint32_t token_list_size;
    std::uint32_t token_list_entries;
    std::uint32_t list_header_size;
    std::uint32_t element_header_size;
};

struct token_info_header {
    std::uint32_t token_size;
    std::uint32_t token_id;
    std::uint64_t token_handle;
};

#pragma pack(pop)

// The dynamic linker's records are naturally aligned (no packing).
struct raw_debug64 {
    std::uint32_t version;
    std::uint32_t map;
    std::uint32_t dso_count;
    // Brings brk to offset 16. The compiler would leave the same gap, but a named field can be
    // zeroed and copied like the others.
    std::uint32_t padding;
    std::uint64_t brk;
    std::uint64_t ldbase;
    std::uint64_t dynamic;
};

struct raw_link_map64 {
    std::uint64_t addr;
    std::uint32_t name;
    std::uint32_t padding;
    std::uint64_t ld;
};

// The AMD64 thread context, 1232 bytes.
struct amd64_context {
    std::uint64_t p_home[6];
    std::uint32_t context_flags;
    std::uint32_t mx_csr;
    std::uint16_t seg_cs, seg_ds, seg_es, seg_fs, seg_gs, seg_ss;
    std::uint32_t eflags;
    std::uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    // The order is rax, rcx, rdx, rbx, not alphabetical. Assign by name: the asserts below pin rax
    // and rip but would not notice two swapped registers between them.
    std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    std::uint64_t rip;
    std::uint8_t flt_save[512];
    std::uint8_t vector_register[26 * 16];
    std::uint64_t vector_control;
    std::uint64_t debug_control;
    std::uint64_t last_branch_to_rip, last_branch_from_rip;
    std::uint64_t last_exception_to_rip, last_exception_from_rip;
};

// The sizes catch an added field or a changed packing, but not two fields of equal size that trade
// places.
static_assert(sizeof(location) == 8);
static_assert(sizeof(header) == 32);
static_assert(sizeof(directory) == 12);
static_assert(sizeof(memory_descriptor) == 16);
static_assert(sizeof(memory_descriptor64) == 16);
static_assert(sizeof(memory64_list_header) == 16);
static_assert(sizeof(thread) == 48);
static_assert(sizeof(fixed_file_info) == 52);
static_assert(sizeof(module) == 108);
static_assert(sizeof(exception_record) == 152);
static_assert(sizeof(exception_stream) == 168);
static_assert(sizeof(system_info_record) == 56);
static_assert(sizeof(misc_info_record) == 24);
static_assert(sizeof(memory_info_list_header) == 16);
static_assert(sizeof(memory_info) == 48);
static_assert(sizeof(thread_info_list_header) == 12);
static_assert(sizeof(thread_info) == 64);
static_assert(sizeof(handle_data_header) == 16);
static_assert(sizeof(handle_descriptor) == 32);
static_assert(sizeof(unloaded_module_list_header) == 12);
static_assert(sizeof(token_info_list_header) == 16);
static_assert(sizeof(token_info_header) == 16);
static_assert(sizeof(raw_debug64) == 40);
static_assert(sizeof(raw_link_map64) == 24);
static_assert(sizeof(amd64_context) == 1232);
static_assert(offsetof(amd64_context, context_flags) == 0x30);
static_assert(offsetof(amd64_context, rax) == 0x78);
static_assert(offsetof(amd64_context, rip) == 0xf8);
static_assert(offsetof(amd64_context, flt_save) == 0x100);
static_assert(offsetof(amd64_context, vector_control) == 0x4a0);

}  // namespace ozm::minidump::format
