// The process store: its lookup through the window class, and the height-balanced map in the
// block. Every map operation runs with the block's critical section held.
#include "lifetime/process_store.h"

#include <atomic>
#include <new>
#include <system_error>
#include <typeinfo>
#include <utility>

namespace ozm::storage {

namespace {

// The block's address once a lookup has found it. It goes from null to that address and is not
// cleared here, so later calls skip the window class.
std::atomic<process_store_block*> store_cache{nullptr};

// Holds the block's critical section for a scope, so that it is also left when an operation
// throws, as typed_find does with std::bad_cast.
class block_lock {
  public:
    explicit block_lock(process_store_block& block) noexcept : lock_(&block.lock) {
        EnterCriticalSection(lock_);
    }
    ~block_lock() { LeaveCriticalSection(lock_); }
    block_lock(const block_lock&) = delete;
    block_lock& operator=(const block_lock&) = delete;

  private:
    CRITICAL_SECTION* lock_;
};

// Without special flags HeapAlloc reports failure as null, which becomes an exception here. The
// memory is not zeroed.
void* heap_alloc(HANDLE heap, std::size_t size) {
    void* memory = HeapAlloc(heap, 0, size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

// An owned NUL-terminated copy from `heap`; null for the empty text.
char* copy_text(HANDLE heap, std::string_view text) {
    if (text.empty()) {
        return nullptr;
    }
    auto* copy = static_cast<char*>(heap_alloc(heap, text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Keys and type texts compare as C strings (unsigned bytes up to the first NUL); a null text
// compares like "".
std::string_view as_c_text(std::string_view text) {
    const auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// A stored text by its recorded length (a null text is "").
std::string_view stored(const process_store_text& text) {
    return text.text == nullptr
               ? std::string_view{}
               : std::string_view(text.text, static_cast<std::size_t>(text.length));
}

std::string_view stored_type(const process_store_record& record) {
    return record.type_text == nullptr
               ? std::string_view{}
               : std::string_view(record.type_text, static_cast<std::size_t>(record.type_length));
}

// Orders by bytes first, then by length: "ab" comes before "abc", while "b" comes after "abc"
// because the first byte decides. With n == 0 memcmp is skipped, as an empty view may hold a null
// pointer. Lookup and insertion must both use this order.
int compare(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0) {
        return c;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Relies on the children's recorded heights being right, so updates must go from the bottom up.
// Children of heights 2 and 1 give 3.
void update_height(process_store_node* node) noexcept {
    const std::uint64_t left = detail::height(node->left);
    const std::uint64_t right = detail::height(node->right);
    node->height = 1 + (left > right ? left : right);
}

// Lifts the right child, which must exist, above `node`. The pivot's left subtree holds the keys
// between the two and so becomes the node's right subtree. The pivot takes over the parent
// pointer, but the parent's child link still names `node`: the caller must store the returned
// pivot there.
process_store_node* rotate_left(process_store_node* node) noexcept {
    process_store_node* pivot = node->right;
    node->right = pivot->left;
    if (node->right != nullptr) {
        node->right->parent = node;
    }
    pivot->left = node;
    pivot->parent = node->parent;
    node->parent = pivot;
    // `node` is now a child of the pivot, so its height has to be settled first.
    update_height(node);
    update_height(pivot);
    return pivot;
}

// The mirror image of rotate_left: needs a left child, and the pivot's right subtree moves over to
// the node's left.
process_store_node* rotate_right(process_store_node* node) noexcept {
    process_store_node* pivot = node->left;
    node->left = pivot->right;
    if (node->left != nullptr) {
        node->left->parent = node;
    }
    pivot->right = node;
    pivot->parent = node->parent;
    node->parent = pivot;
    update_height(node);
    update_height(pivot);
    return pivot;
}

// Restores the rule that sibling heights differ by at most one. Returns the subtree's root, which
// may now be another node, for the caller to link.
process_store_node* rebalance(process_store_node* node) noexcept {
    update_height(node);
    const std::uint64_t left = detail::height(node->left);
    const std::uint64_t right = detail::height(node->right);
    // Heights of 3 on the right and 1 on the left lead to a rotation (3 > 2); 2 against 1 is left
    // alone.
    if (right > left + 1) {
        // If the right child leans left, a single rotation would only carry the tall inner subtree
        // across. Inserting 1, 3, 2 shows it: rotating 3 right puts 2 above it, then rotating 1
        // left makes 2 the root with 1 and 3 below.
        if (detail::height(node->right->left) > detail::height(node->right->right)) {
            node->right = rotate_right(node->right);
        }
        return rotate_left(node);
    }
    if (left > right + 1) {
        if (detail::height(node->left->right) > detail::height(node->left->left)) {
            node->left = rotate_left(node->left);
        }
        return rotate_right(node);
    }
    return node;
}

// Returns the subtree's root for the caller to link. Memory is allocated only where a new leaf is
// made, before any link changes, so a throw leaves the map as it was.
process_store_node* insert(process_store_block& block, process_store_node* node,
                           std::string_view key, process_store_record& record) {
    if (node == nullptr) {
        auto* made =
            static_cast<process_store_node*>(heap_alloc(block.heap, sizeof(process_store_node)));
        char* key_copy = nullptr;
        try {
            key_copy = copy_text(block.heap, key);
        } catch (...) {
            // The node is not linked anywhere yet, so this is the last chance to free it when the
            // key copy fails.
            HeapFree(block.heap, 0, made);
            throw;
        }
        *made = process_store_node{
            nullptr, nullptr, nullptr, 1, process_store_text{block.heap, key_copy, key.size()},
            record};
        // The node now owns the value and the type text. Clearing the record keeps the caller from
        // freeing a text that the map uses.
        record = process_store_record{nullptr, record.heap, nullptr, 0};
        ++block.count;
        return made;
    }
    const int order = compare(key, stored(node->key));
    if (order == 0) {
        // Replacing alters no links or heights, so no rebalancing follows. The old value pointer
        // is overwritten and not handed back; the caller must have saved it.
        node->value.value = record.value;
        node->value.heap = record.heap;
        std::swap(node->value.type_text, record.type_text);
        std::swap(node->value.type_length, record.type_length);
        return node;
    }
    if (order < 0) {
        node->left = insert(block, node->left, key, record);
        // A new leaf comes back with a null parent, so the upward link is set here, before
        // rebalance may rotate this node.
        node->left->parent = node;
    } else {
        node->right = insert(block, node->right, key, record);
        node->right->parent = node;
    }
    return rebalance(node);
}

// Works from the leaves up, because a node's child links must be read before the node itself is
// freed.
void destroy_subtree(process_store_node* node) noexcept {
    if (node == nullptr) {
        return;
    }
    destroy_subtree(node->left);
    destroy_subtree(node->right);
    if (node->value.type_text != nullptr) {
        HeapFree(node->value.heap, 0, node->value.value);
        HeapFree(node->value.heap, 0, node->value.type_text);
    }
    HeapFree(node->key.heap, 0, node->key.text);
    HeapFree(GetProcessHeap(), 0, node);
}

// Reads the block from the class; null when the class is not registered (last error set).
process_store_block* block_from_class() {
    WNDCLASSEXW info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof(WNDCLASSEXW);
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), process_store_class_name, &info)) {
        return nullptr;
    }
    // The procedure field is plain storage for an address, not code, so no window may be created
    // from this class.
    return reinterpret_cast<process_store_block*>(info.lpfnWndProc);
}

[[noreturn]] void raise_system_error(DWORD code) {
    throw std::system_error(static_cast<int>(code), std::system_category());
}

}  // namespace

namespace detail {

std::uint64_t height(const process_store_node* node) noexcept {
    return node == nullptr ? 0 : node->height;
}

void initialize_store_block(process_store_block& block) noexcept {
    InitializeCriticalSection(&block.lock);
    block.heap = GetProcessHeap();
    block.root = nullptr;
    block.count = 0;
    // The null type text is what store_get and store_set take as the sign of a missing key.
    block.empty = process_store_record{nullptr, GetProcessHeap(), nullptr, 0};
}

void destroy_store_block(process_store_block& block) noexcept {
    destroy_subtree(block.root);
    block.root = nullptr;
    block.count = 0;
    HeapFree(block.empty.heap, 0, block.empty.type_text);
    DeleteCriticalSection(&block.lock);
}

// The result refers to a record inside the block, so it may be used only while the lock is held,
// and a later insertion can change it.
const process_store_record& typed_find(process_store_block& block, std::string_view key,
                                       std::string_view type) {
    key = as_c_text(key);
    process_store_node* node = block.root;
    while (node != nullptr) {
        // The stored key is the left operand, so a negative result means the wanted key is greater
        // and lies to the right. insert compares the other way round.
        const int order = compare(stored(node->key), key);
        if (order == 0) {
            break;
        }
        node = order < 0 ? node->right : node->left;
    }
    if (node == nullptr) {
        return block.empty;
    }
    const std::string_view found_type = stored_type(node->value);
    if (!found_type.empty() && compare(found_type, as_c_text(type)) != 0) {
        throw std::bad_cast();
    }
    return node->value;
}

void insert_or_replace(process_store_block& block, std::string_view key,
                       process_store_record& record) {
    block.root = insert(block, block.root, as_c_text(key), record);
    block.root->parent = nullptr;
}

void store_get(process_store_block& block, std::string_view key, std::string_view type, void* out,
               std::size_t size) {
    block_lock hold(block);
    const process_store_record& record = typed_find(block, key, type);
    // The copy is made under the lock because a concurrent store_set may free this value. `size`
    // comes from the caller; only the matching type text ties it to the stored size.
    if (record.type_text != nullptr) {
        std::memcpy(out, record.value, size);
    } else {
        std::memset(out, 0, size);
    }
}

void store_set(process_store_block& block, std::string_view key, std::string_view type,
               const void* value, std::size_t size) {
    block_lock hold(block);
    HANDLE heap = GetProcessHeap();
    process_store_record incoming{nullptr, heap, nullptr, 0};
    // Frees whatever `incoming` still owns on every way out. Being declared after `hold`, it is
    // destroyed before the lock is left.
    struct release_incoming {
        process_store_record& record;
        void* value_storage = nullptr;
        ~release_incoming() {
            HeapFree(record.heap, 0, value_storage);
            HeapFree(record.heap, 0, record.type_text);
        }
    } guard{incoming};
    // Both copies are made and the type is checked before the map is touched, so std::bad_alloc or
    // std::bad_cast leaves the stored entry unchanged.
    incoming.type_text = copy_text(heap, as_c_text(type));
    incoming.type_length = as_c_text(type).size();
    guard.value_storage = heap_alloc(heap, size == 0 ? 1 : size);
    std::memcpy(guard.value_storage, value, size);
    incoming.value = guard.value_storage;

    const process_store_record& found = typed_find(block, key, stored_type(incoming));
    // `found` refers to the live record, which insert_or_replace overwrites when the key exists,
    // so the old pointer, heap and presence are saved first.
    void* const old_value = found.value;
    HANDLE const old_heap = found.heap;
    const bool had_value = found.type_text != nullptr;

    insert_or_replace(block, key, incoming);
    // The value now belongs to the map; `incoming` holds the replaced entry's type text, if
    // any, which the guard frees.
    guard.value_storage = nullptr;
    if (had_value) {
        HeapFree(old_heap, 0, old_value);
    }
}

}  // namespace detail

process_store_block* find_process_store() {
    if (process_store_block* cached = store_cache.load(std::memory_order_acquire)) {
        return cached;
    }
    // Ends only by returning or throwing. A successful registration also goes round again, so a
    // block is returned only after being read from the class.
    for (;;) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (process_store_block* block = block_from_class()) {
                process_store_block* expected = nullptr;
                // The result is ignored: if another thread filled the cache first, it did so from
                // the same class.
                store_cache.compare_exchange_strong(expected, block, std::memory_order_acq_rel);
                return block;
            }
            Sleep(1);
        }
        const DWORD lookup_error = GetLastError();
        // Only this error means that no block has been published; anything else is raised instead
        // of creating one.
        if (lookup_error != ERROR_CLASS_DOES_NOT_EXIST) {
            raise_system_error(lookup_error);
        }
        auto* block = static_cast<process_store_block*>(
            HeapAlloc(GetProcessHeap(), 0, sizeof(process_store_block)));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        // Must come before RegisterClassExW, since from that call on others can find the block and
        // enter its lock.
        detail::initialize_store_block(*block);

        WNDCLASSEXW anchor;
        std::memset(&anchor, 0, sizeof anchor);
        anchor.cbSize = sizeof(WNDCLASSEXW);
        anchor.style = 0;
        anchor.lpfnWndProc = reinterpret_cast<WNDPROC>(block);
        anchor.hInstance = nullptr;
        anchor.lpszClassName = process_store_class_name;
        if (RegisterClassExW(&anchor) == 0) {
            // Read before the cleanup, whose calls could change the last error. The block can be
            // freed because its address was never published.
            const DWORD register_error = GetLastError();
            detail::destroy_store_block(*block);
            HeapFree(GetProcessHeap(), 0, block);
            if (register_error != ERROR_CLASS_ALREADY_EXISTS) {
                raise_system_error(register_error);
            }
            // Another module registered first: its block is found on the next lookup.
        }
    }
}

}  // namespace ozm::storage
