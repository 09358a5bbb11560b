// Critical sections and events across real threads (also run under ThreadSanitizer).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The size the structure has on 64-bit Windows; a layout change that breaks it stops the build.
static_assert(sizeof(CRITICAL_SECTION) == 40);

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // The holds add up: two enters and the successful try make 3, the two leaves further down
    // bring it to 1, and only the last leave frees the section for another thread.
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner enters again
    // Starts as true so that the expectation fails unless the thread really ran and was refused.
    bool other_got_in = true;
    // The thread must try and not enter: this thread holds the section while it joins, so a
    // blocking enter would deadlock. The join also makes the plain bool safe to read afterwards.
    std::thread([&] { other_got_in = TryEnterCriticalSection(&cs) != FALSE; }).join();
    EXPECT_FALSE(other_got_in);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] { other_got_in = TryEnterCriticalSection(&cs) != FALSE; }).join();
    EXPECT_FALSE(other_got_in);  // still held once
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other_got_in = TryEnterCriticalSection(&cs) != FALSE;
        // Ownership belongs to the thread that entered, so it has to leave before it ends;
        // otherwise the section would be deleted while held.
        if (other_got_in) {
            LeaveCriticalSection(&cs);
        }
    }).join();
    EXPECT_TRUE(other_got_in);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, SerialisesIncrements) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long counter = 0;  // deliberately not atomic: the section protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                EnterCriticalSection(&cs);
                // Entering twice checks that the inner leave does not let another thread in early.
                // A lost increment would leave the total below 40000.
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, 8 * 5000);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, ZeroInitialisedSectionWorks) {
    static CRITICAL_SECTION cs;  // static storage: all zero, never initialised
    std::atomic<int> inside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            EnterCriticalSection(&cs);
            // fetch_add returns the value from before, so anything but 0 means another thread was
            // inside too. The decrement comes before the leave so that the next owner finds 0
            // again.
            EXPECT_EQ(inside.fetch_add(1), 0);
            inside.fetch_sub(1);
            LeaveCriticalSection(&cs);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    DeleteCriticalSection(&cs);
}

TEST(Events, ManualResetSequence) {
    // The second argument selects manual reset and the third the initial state, here not
    // signalled.
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(e));
}

TEST(Events, ManualResetReleasesEveryWaiter) {
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) {
                released.fetch_add(1);
            }
        });
    }
    // Gives the waiters time to block, so that a wait that returns too early shows up. One that
    // starts late still passes, because the event stays set after SetEvent.
    Sleep(10);
    EXPECT_EQ(released.load(), 0);
    SetEvent(e);
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), 4);
    CloseHandle(e);
}

TEST(Events, AutoResetReleasesOneWaiterAtATime) {
    // Auto reset and signalled from the start: the first wait uses up the signal, so the second
    // times out without any ResetEvent.
    HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Events, Failures) {
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // This value is also the pseudo handle of the current process, which is still running, so the
    // wait times out where a bad handle would fail.
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_TIMEOUT);  // the own process
    int not_a_handle = 0;
    EXPECT_EQ(WaitForSingleObject(&not_a_handle, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
