// The tracers that share a large process's threads: each share's work runs on its own thread
// (share 0 on the caller's), round after round, and a frozen process of many threads is read
// and released through them. Runs under ThreadSanitizer too.
#include "child_process.h"

#include <minidump/capture/thread_freezer.h>
#include <minidump/capture/tracer_pool.h>
#include <minidump/capture/proc_files.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace ozm::minidump {
namespace {

using test::child_process;

char state_of(pid_t pid) {
    const auto status = proc::read_file("/proc/" + std::to_string(pid) + "/status");
    const std::string state = status ? proc::status_value(*status, "State") : "";
    // An unreadable status file or a missing field gives '?', which matches no real state, so the
    // comparison fails instead of indexing an empty string.
    return state.empty() ? '?' : state[0];
}

TEST(TracerPool, EachShareRunsOnItsOwnThreadEveryRound) {
    tracer_pool pool(4);
    std::vector<std::thread::id> first(4);
    for (int round = 0; round < 50; ++round) {
        // Needs no lock: each share writes only its own element, and the vector is read after run
        // has returned.
        std::vector<std::thread::id> ids(4);
        std::atomic<int> calls{0};
        pool.run([&](std::size_t share) {
            ids[share] = std::this_thread::get_id();
            calls.fetch_add(1);
        });
        ASSERT_EQ(calls.load(), 4);
        EXPECT_EQ(ids[0], std::this_thread::get_id());
        EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.end()).size(), 4u);
        if (round == 0) {
            first = ids;
        }
        EXPECT_EQ(ids, first) << "a share keeps its tracer, as ptrace requires";
    }
}

TEST(TracerPool, ManyThreadsAreSharedAmongTracers) {
    child_process child({DUMP_TARGET, "threads", "100"});
    thread_freezer freezer;
    ASSERT_TRUE(freezer.freeze(child.pid()));
    // The 100 threads asked for and the main thread.
    ASSERT_EQ(freezer.threads().size(), 101u);
    std::set<std::size_t> shares;
    for (const auto& t : freezer.threads()) {
        EXPECT_TRUE(t.stopped);
        shares.insert(t.share);
    }
    // Every tracer must have received at least one thread, not just the first few.
    EXPECT_EQ(shares.size(), thread_freezer::max_tracers);
    const auto registers = freezer.read_all_registers();
    std::map<std::uint32_t, std::uint64_t> r12;
    for (std::size_t i = 0; i < registers.size(); ++i) {
        EXPECT_EQ(registers[i].first, 0);
        // Results are matched to threads by index, so read_all_registers must keep the order of
        // threads().
        r12[static_cast<std::uint32_t>(freezer.threads()[i].tid)] = registers[i].second.r12;
    }
    for (const auto& words : child.values("thread")) {
        EXPECT_EQ(r12[static_cast<std::uint32_t>(std::stoul(words[0]))],
                  std::stoull(words[1], nullptr, 16));
    }
    // A lower-case 't' is a tracing stop; a stop by job control would show as 'T'.
    EXPECT_EQ(state_of(child.pid()), 't');
    freezer.thaw();
    // An answer proves that the child runs again after the release.
    EXPECT_TRUE(child.ping());
}

}  // namespace
}  // namespace ozm::minidump
