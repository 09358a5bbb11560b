// The process store: one block of memory per process, shared by every module loaded into it
// whatever run-time library each was built with, holding typed values under narrow text keys.
// Modules find the block through the window class "{9C7565A2-47C2-4869-B388-8C7F9AD8E577}",
// whose window-procedure field carries its address; the first module that needs it registers the
// class. All its memory comes from the process heap, so any module may free what another
// allocated; the block and its entries live until the process ends (there is no removal).
//
//   ozm::storage::process_store_set<int>("answer", 42);
//   int answer = ozm::storage::process_store_get<int>("answer");     // 42; 0 for a missing key
//   ozm::storage::process_store_get<long long>("answer");             // std::bad_cast
//
// Values are stored as a copy of their bytes (a stored pointer's target is not copied: the writer
// keeps it alive). Each value carries a type text, and a reader must ask with the same type as
// the writer. Type texts must agree across separately built modules, so they are not taken from
// the compiler's type information (whose names differ between compilers and run-time libraries)
// but declared once per type: the C++ spelling of the type as written in
// OZM_PROCESS_STORE_TYPE(T) ("ozm::branding::Brand", "const wchar_t*"). Declare a type at global
// scope, in the header that defines it:
//
//   OZM_PROCESS_STORE_TYPE(ozm::branding::Brand);
//
// The block and its map nodes have a fixed layout that separately built modules rely on; every
// offset is checked below.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace ozm::storage {

struct process_store_node;

// An owned text in a map node: NUL-terminated, null for the empty text.
struct process_store_text {
    HANDLE heap;
    char* text;
    std::uint64_t length;  // bytes without the NUL
};

// A value: its storage, the heap it came from, and its type text (null when empty).
struct process_store_record {
    void* value;
    HANDLE heap;
    char* type_text;
    std::uint64_t type_length;
};

struct process_store_node {
    process_store_node* parent;
    process_store_node* left;   // smaller keys
    process_store_node* right;  // greater keys
    std::uint64_t height;       // a leaf has 1, a missing child counts 0
    process_store_text key;
    process_store_record value;
};

struct process_store_block {
    CRITICAL_SECTION lock;  // serialises every store operation, across modules
    HANDLE heap;            // where map nodes come from
    process_store_node* root;
    std::uint64_t count;
    process_store_record empty;  // answered for a missing key
};

static_assert(sizeof(void*) == 8, "the shared layouts are those of 64-bit modules");
static_assert(std::is_standard_layout_v<process_store_node>);
static_assert(std::is_standard_layout_v<process_store_block>);
static_assert(sizeof(process_store_text) == 24);
static_assert(sizeof(process_store_record) == 32);
static_assert(offsetof(process_store_node, parent) == 0);
static_assert(offsetof(process_store_node, left) == 8);
static_assert(offsetof(process_store_node, right) == 16);
static_assert(offsetof(process_store_node, height) == 24);
static_assert(offsetof(process_store_node, key) + offsetof(process_store_text, heap) == 32);
static_assert(offsetof(process_store_node, key) + offsetof(process_store_text, text) == 40);
static_assert(offsetof(process_store_node, key) + offsetof(process_store_text, length) == 48);
static_assert(offsetof(process_store_node, value) + offsetof(process_store_record, value) == 56);
static_assert(offsetof(process_store_node, value) + offsetof(process_store_record, heap) == 64);
static_assert(offsetof(process_store_node, value) + offsetof(process_store_record, type_text) ==
              72);
static_assert(offsetof(process_store_node, value) + offsetof(process_store_record, type_length) ==
              80);
static_assert(sizeof(process_store_node) == 88);
static_assert(sizeof(CRITICAL_SECTION) == 40);
static_assert(offsetof(process_store_block, lock) == 0);
static_assert(offsetof(process_store_block, heap) == 40);
static_assert(offsetof(process_store_block, root) == 48);
static_assert(offsetof(process_store_block, count) == 56);
static_assert(offsetof(process_store_block, empty) == 64);
static_assert(sizeof(process_store_block) == 96);

// The name of the window class that anchors the block.
inline constexpr const wchar_t* process_store_class_name =
    L"{9C7565A2-47C2-4869-B388-8C7F9AD8E577}";

// The process's block, created and published if no module of the process has done so yet.
// Raises std::bad_alloc when the block cannot be allocated and std::system_error (system
// category) when the class can be neither found nor registered.
process_store_block* find_process_store();

// The type text under which values of T are stored; declared with OZM_PROCESS_STORE_TYPE.
template <class T>
struct process_store_type;

namespace detail {

// The operations on one block, each taking the block's lock for its own duration.
// `type` is the value's type text; `size` the size of its bytes.
void store_get(process_store_block& block, std::string_view key, std::string_view type, void* out,
               std::size_t size);
void store_set(process_store_block& block, std::string_view key, std::string_view type,
               const void* value, std::size_t size);

// Prepares a block in place: its lock, the process heap, an empty map.
void initialize_store_block(process_store_block& block) noexcept;
// Frees every node of the block, with its texts and values, and deletes its lock. Only for a
// block that no other module can have found.
void destroy_store_block(process_store_block& block) noexcept;

// The map's primitives; the caller holds the block's lock. typed_find answers the block's empty
// record for a missing key and raises std::bad_cast for a value of another type.
const process_store_record& typed_find(process_store_block& block, std::string_view key,
                                       std::string_view type);
// Inserts `record` under `key`, or gives an existing entry the record's value pointer and
// exchanges type texts with `record`, which then holds the old one for the caller to free.
void insert_or_replace(process_store_block& block, std::string_view key,
                       process_store_record& record);
std::uint64_t height(const process_store_node* node) noexcept;

}  // namespace detail

// The value under `key` as T; zero (0 or null) when the key is absent. Raises std::bad_cast when
// the value stored there has another type.
template <class T>
T process_store_get(std::string_view key) {
    static_assert(std::is_trivially_copyable_v<T>, "the store copies values by their bytes");
    T value{};
    detail::store_get(*find_process_store(), key, process_store_type<T>::name, &value, sizeof(T));
    return value;
}

// Stores `value` under `key`, replacing an earlier value of the same type (whose storage is
// freed). Raises std::bad_cast when a value of another type is stored there (the store is then
// unchanged) and std::bad_alloc when out of memory.
template <class T>
void process_store_set(std::string_view key, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "the store copies values by their bytes");
    detail::store_set(*find_process_store(), key, process_store_type<T>::name, &value, sizeof(T));
}

}  // namespace ozm::storage

// Declares the type text of T: the C++ spelling as written here. Use at global scope.
#define OZM_PROCESS_STORE_TYPE(...)                            \
    template <>                                                \
    struct ozm::storage::process_store_type<__VA_ARGS__> {     \
        static constexpr std::string_view name = #__VA_ARGS__; \
    }

OZM_PROCESS_STORE_TYPE(bool);
OZM_PROCESS_STORE_TYPE(int);
OZM_PROCESS_STORE_TYPE(unsigned int);
OZM_PROCESS_STORE_TYPE(long);
OZM_PROCESS_STORE_TYPE(unsigned long);
OZM_PROCESS_STORE_TYPE(long long);
OZM_PROCESS_STORE_TYPE(unsigned long long);
OZM_PROCESS_STORE_TYPE(const wchar_t*);
OZM_PROCESS_STORE_TYPE(wchar_t*);
OZM_PROCESS_STORE_TYPE(const char*);
OZM_PROCESS_STORE_TYPE(char*);
OZM_PROCESS_STORE_TYPE(void*);
