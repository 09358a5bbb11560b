// The process store: the map's balance and order on a private block, typed values, replacement,
// and the shared block behind the window class under concurrent use.
#include "lifetime/process_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using namespace ozm::storage;

// A block of the test's own, freed with everything in it at the end.
struct private_block {
    // Initialised by the constructor and torn down by the destructor, so each test starts with an
    // empty map that no other test or module sees.
    process_store_block block;
    private_block() { detail::initialize_store_block(block); }
    ~private_block() { detail::destroy_store_block(block); }

    void set(const std::string& key, int value) {
        detail::store_set(block, key, process_store_type<int>::name, &value, sizeof value);
    }
    int get(const std::string& key) {
        // Starting from -1 makes a missing key visible: a 0 result then proves that store_get
        // wrote the value.
        int value = -1;
        detail::store_get(block, key, process_store_type<int>::name, &value, sizeof value);
        return value;
    }
};

// Checks parent links, heights and balance of every node; returns the subtree's height.
std::uint64_t check_subtree(const process_store_node* node, const process_store_node* parent) {
    if (node == nullptr) {
        return 0;
    }
    // The root is checked against a null parent; below it, a rotation that forgot to update a
    // parent link fails here.
    EXPECT_EQ(node->parent, parent);
    const std::uint64_t left = check_subtree(node->left, node);
    const std::uint64_t right = check_subtree(node->right, node);
    // The heights are unsigned, so the smaller is subtracted from the larger; 1 - 2 would wrap to
    // a huge number.
    EXPECT_LE(left > right ? left - right : right - left, 1u);
    // An empty subtree counts 0 and a leaf 1.
    EXPECT_EQ(node->height, 1 + std::max(left, right));
    return node->height;
}

void in_order(const process_store_node* node, std::vector<std::string>& keys) {
    if (node == nullptr) {
        return;
    }
    in_order(node->left, keys);
    // A null text pointer stands for the empty key and must not reach the string constructor.
    keys.emplace_back(node->key.text == nullptr ? "" : node->key.text);
    in_order(node->right, keys);
}

TEST(ProcessStoreMap, StaysBalancedForEveryInsertOrder) {
    // 7 keys fill exactly 3 levels (2^3 - 1) and 15 fill 4 (2^4 - 1), so these heights are the
    // least possible. The zigzags need a double rotation: a, c, b would hang in a chain of 3 until
    // b is lifted to the root, giving height 2.
    const struct {
        const char* name;
        std::vector<std::string> keys;
        std::uint64_t height;
    } cases[] = {
        {"ascending 7", {"a", "b", "c", "d", "e", "f", "g"}, 3},
        {"descending 7", {"g", "f", "e", "d", "c", "b", "a"}, 3},
        {"right-left zigzag", {"a", "c", "b"}, 2},
        {"left-right zigzag", {"c", "a", "b"}, 2},
        {"ascending 15",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o"},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        private_block store;
        int value = 0;
        for (const auto& key : c.keys) {
            // Values follow insert order, so a rotation that parted a key from its value would
            // show in the second loop.
            store.set(key, ++value);
        }
        EXPECT_EQ(store.block.count, c.keys.size());
        EXPECT_EQ(detail::height(store.block.root), c.height);
        // The line before reads the height stored in the root; this one recomputes it from the
        // leaves up.
        EXPECT_EQ(check_subtree(store.block.root, nullptr), c.height);
        value = 0;
        for (const auto& key : c.keys) {
            EXPECT_EQ(store.get(key), ++value) << key;
        }
    }
}

TEST(ProcessStoreMap, KeysOrderAsCStringsWithTheEmptyKeyFirst) {
    private_block store;
    // Bytes compare as unsigned: B is 0x42, a 0x61, b 0x62 and the accented letter starts with
    // 0xC3. Compared as signed char, that letter would sort ahead of the capitals.
    for (const char* key : {"b", "\xC3\xA9", "a", "", "ab", "B"}) {
        store.set(key, 1);
    }
    std::vector<std::string> keys;
    in_order(store.block.root, keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "ab", "b", "\xC3\xA9"}));
    EXPECT_EQ(store.get(""), 1);
    // A key is a C string: what follows a NUL is not part of it.
    EXPECT_EQ(store.get(std::string("ab\0zz", 5)), 1);
}

TEST(ProcessStoreMap, ReplacingAValueKeepsTheNodeAndFreesTheOldStorage) {
    private_block store;
    store.set("k", 1);
    store.set("k", 2);  // the old value's storage must be freed (LeakSanitizer watches)
    store.set("k", 3);
    EXPECT_EQ(store.block.count, 1u);
    EXPECT_EQ(store.get("k"), 3);
}

TEST(ProcessStoreMap, MissingKeysReadZeroAndAnotherTypeIsABadCastThatChangesNothing) {
    private_block store;
    EXPECT_EQ(store.get("never set"), 0);
    store.set("n", 5);
    long long wide = 9;
    EXPECT_THROW(detail::store_get(store.block, "n", process_store_type<long long>::name, &wide,
                                   sizeof wide),
                 std::bad_cast);
    // The type check must come before any change: the old 5 and the count of 1 are verified
    // afterwards.
    EXPECT_THROW(detail::store_set(store.block, "n", process_store_type<long long>::name, &wide,
                                   sizeof wide),
                 std::bad_cast);
    EXPECT_EQ(store.get("n"), 5);
    EXPECT_EQ(store.block.count, 1u);
}

TEST(ProcessStore, IsPublishedThroughTheWindowClassAndFoundAgain) {
    process_store_block* block = find_process_store();
    ASSERT_NE(block, nullptr);
    // A second lookup must return the same block rather than make a new one.
    EXPECT_EQ(find_process_store(), block);

    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    ASSERT_NE(GetClassInfoExW(GetModuleHandleW(nullptr), process_store_class_name, &info), 0);
    // The window procedure slot carries the block's address as data; it is not a function to call.
    EXPECT_EQ(reinterpret_cast<process_store_block*>(info.lpfnWndProc), block);
    EXPECT_EQ(block->heap, GetProcessHeap());
    EXPECT_EQ(block->empty.heap, GetProcessHeap());

    // The class can be registered only once, so a second module uses this block.
    WNDCLASSEXW again{};
    again.cbSize = sizeof again;
    again.lpszClassName = process_store_class_name;
    EXPECT_EQ(RegisterClassExW(&again), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST(ProcessStore, TypedValuesRoundTrip) {
    // The store keeps the pointer and not the characters, so the array is static and outlives the
    // entry's use.
    static const wchar_t folder[] = L"/var/lib/product";
    process_store_set<const wchar_t*>("test.folder", folder);
    process_store_set<unsigned int>("test.count", 3u);
    // For wide pointers EXPECT_EQ compares addresses, which proves that the same pointer came
    // back.
    EXPECT_EQ(process_store_get<const wchar_t*>("test.folder"), folder);
    EXPECT_EQ(process_store_get<unsigned int>("test.count"), 3u);
    EXPECT_EQ(process_store_get<const wchar_t*>("test.absent"), nullptr);
    // int and unsigned int have equal size, so it is the type and not the size that causes the
    // refusal.
    EXPECT_THROW(process_store_get<int>("test.count"), std::bad_cast);
}

TEST(ProcessStore, ManyThreadsSetAndGetWithoutLosingEntries) {
    constexpr int kThreads = 8;
    constexpr int kKeys = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kKeys; ++i) {
                // 8 threads with 200 keys each give 1600 distinct keys, which forces many inserts
                // and rotations at once.
                const std::string own = "thread." + std::to_string(t) + "." + std::to_string(i);
                process_store_set<int>(own, i);
                // i % 10 yields ten shared keys; each thread writes each of them 20 times, so
                // replacement races with replacement.
                process_store_set<int>("shared." + std::to_string(i % 10), t);
                // No other thread writes this key, so the value must hold even while others
                // rebalance the map.
                EXPECT_EQ(process_store_get<int>(own), i);
            }
        });
    }
    for (auto& t : threads) {
        // All writers are finished before the full check, so a key missing there was really lost.
        t.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kKeys; ++i) {
            ASSERT_EQ(
                process_store_get<int>("thread." + std::to_string(t) + "." + std::to_string(i)), i);
        }
    }
    // Which thread wrote last is not determined, but the value must be one of the thread numbers 0
    // to 7.
    const int last = process_store_get<int>("shared.3");
    EXPECT_GE(last, 0);
    EXPECT_LT(last, kThreads);
}

}  // namespace
