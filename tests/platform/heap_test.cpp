// The process heap: zeroed blocks, zero-byte blocks, NULL frees and foreign heap handles.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(Heap, AllocatesZeroedAndEmptyBlocks) {
    HANDLE heap = GetProcessHeap();
    ASSERT_NE(heap, nullptr);
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 96));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 96; ++i) {
        ASSERT_EQ(block[i], 0);
    }
    // A zero-byte request still yields a real block: non-null, distinct from the 96-byte one still
    // held, and owing its own HeapFree.
    void* empty = HeapAlloc(heap, 0, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_NE(empty, block);
    EXPECT_TRUE(HeapFree(heap, 0, block));
    EXPECT_TRUE(HeapFree(heap, 0, empty));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
}

TEST(Heap, RefusesAnotherHeapHandle) {
    int other = 0;
    EXPECT_EQ(HeapAlloc(&other, 0, 8), nullptr);
    // Freeing null succeeds on the process heap, so the refusal here can only come from the
    // handle.
    EXPECT_FALSE(HeapFree(&other, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
