// Processes: opening a real child, waiting on it and terminating it; the documented failures of
// OpenProcess for a pid that does not exist and for one we may not touch.
#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that sleeps until killed; reaped at the end of the test.
class sleeping_child {
  public:
    sleeping_child() : pid_(::fork()) {
        if (pid_ == 0) {
            for (;;) {
                ::pause();
            }
        }
    }
    ~sleeping_child() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    sleeping_child(const sleeping_child&) = delete;
    sleeping_child& operator=(const sleeping_child&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_;
};

// A pid that no process has: beyond the kernel's pid limit.
DWORD unused_pid() {
    return 0x3FFFFFFF;
}

TEST(Processes, CurrentProcessAndThread) {
    EXPECT_EQ(GetCurrentProcess(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));  // the pseudo handle closes as a no-op
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::gettid()));
    // A forked child has its own ids, even though this process's ids were already asked for.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(GetCurrentThreadId() == static_cast<DWORD>(::gettid()) &&
                        GetCurrentProcessId() == static_cast<DWORD>(::getpid())
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Processes, OpenProcessFailures) {
    const struct {
        const char* name;
        DWORD pid;
        DWORD error;
    } cases[] = {{"pid 0", 0, ERROR_INVALID_PARAMETER},
                 {"a pid that does not exist", unused_pid(), ERROR_INVALID_PARAMETER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, c.pid), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(Processes, OpenProcessOfAnotherUserIsAccessDenied) {
    // A second process, running as an unprivileged user (dropped to "nobody" when the tests run
    // as root), opens pid 1, which belongs to root.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(2);
        }
        const HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, 1);
        ::_exit(h == nullptr && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Processes, WaitAndTerminateAChild) {
    sleeping_child child;
    HANDLE limited = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                 static_cast<DWORD>(child.pid()));
    HANDLE process =
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(child.pid()));
    ASSERT_NE(limited, nullptr);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(process, 20), WAIT_TIMEOUT);

    EXPECT_FALSE(TerminateProcess(limited, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(TerminateProcess(process, 1));
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(limited, 0), WAIT_OBJECT_0);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid(), &status, WNOHANG), child.pid());
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(CloseHandle(process));
    EXPECT_TRUE(CloseHandle(limited));
}

TEST(Processes, BadHandles) {
    EXPECT_FALSE(TerminateProcess(nullptr, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
