// How long a 16-thread process with 1 GiB of touched heap is frozen for one full-memory dump,
// side by side in one run: through a snapshot (the process stops only while the clone is made,
// and once more, briefly, while the clone is collected), live (stopped for the whole dump), and
// by gcore. "frozen" is the longest pause the process saw from inside; every figure is the
// median of RUNS runs (default 3) with min and max.
// Usage: snapshot_freeze [DIR [MIB [THREADS]]] (defaults /tmp, 1024, 16).
#include "child_process.h"

#include <windows.h>
#include <dbghelp.h>
#include <processsnapshot.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using ozm::minidump::test::child_process;
using clock_type = std::chrono::steady_clock;

// MiniDumpWriteDump asks through this callback whether the handle it was given is a snapshot;
// S_FALSE says yes. Without that answer it would take the snapshot handle for a process handle.
// Other callback types get TRUE with the output left as it came.
BOOL CALLBACK snapshot_callback(PVOID, PMINIDUMP_CALLBACK_INPUT input,
                                PMINIDUMP_CALLBACK_OUTPUT output) {
    if (input->CallbackType == IsProcessSnapshotCallback) {
        output->Status = S_FALSE;
    }
    return TRUE;
}

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// One entry per successful run in each series. Only the clone measurement fills capture and
// frozen_at_capture; the idle one fills frozen alone.
struct figures {
    std::vector<double> frozen, total, capture, frozen_at_capture;
};

// Takes its own copy of the series because it sorts it. The median is element size / 2: with 3
// runs the second smallest, with 4 the third smallest, not an average of the middle two.
void print(const char* name, std::vector<double> v) {
    if (v.empty()) {
        std::printf("  %-28s n/a\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("  %-28s %10.2f ms  (min %.2f, max %.2f)\n", name, v[v.size() / 2], v.front(),
                v.back());
}

// Takes the newest "gap" the target reports, in nanoseconds: 2500000 becomes 2.5 ms. Callers throw
// away one reading just before an interval, so that the next one stands for that interval.
double longest_pause_ms(child_process& target) {
    target.ping();
    return std::stod(target.values("gap").back().at(0)) / 1e6;
}

// Widens the path byte by byte, which suits ASCII names. CREATE_ALWAYS empties a file left under
// the same name, and share mode 0 keeps others from opening it during the dump.
HANDLE create(const std::string& path) {
    return CreateFileW(std::wstring(path.begin(), path.end()).c_str(), GENERIC_READ | GENERIC_WRITE,
                       0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string mib = argc > 2 ? argv[2] : "1024";
    const std::string threads = argc > 3 ? argv[3] : "16";
    // Text that is not a number gives 0: the loop is skipped and every series prints as n/a.
    const int runs = std::getenv("RUNS") != nullptr ? std::atoi(std::getenv("RUNS")) : 3;
    child_process target({SNAPSHOT_TARGET, "parked", threads, mib});
    const auto pid = static_cast<DWORD>(target.pid());
    HANDLE process = OpenProcess(MAXIMUM_ALLOWED, FALSE, pid);
    // The benchmark's own process id keeps two runs in the same folder from overwriting each
    // other's dump.
    const std::string path = dir + "/snapshot_freeze_" + std::to_string(::getpid()) + ".dmp";
    figures with_clone, live, gcore, idle;

    for (int run = 0; run < runs; ++run) {
        // A quiet interval as long as a dump: the pauses a busy machine causes by itself.
        longest_pause_ms(target);
        ::usleep(300000);
        idle.frozen.push_back(longest_pause_ms(target));

        longest_pause_ms(target);
        auto start = clock_type::now();
        HPSS snapshot = nullptr;
        if (PssCaptureSnapshot(process, static_cast<PSS_CAPTURE_FLAGS>(0x13FD), CONTEXT_ALL,
                               &snapshot) != ERROR_SUCCESS) {
            std::fprintf(stderr, "the snapshot could not be captured\n");
            return 1;
        }
        // Stopped before the target is pinged, so this is the capture call alone. The total below
        // keeps the same start and also takes in the ping, the dump and the release.
        with_clone.capture.push_back(ms_since(start));
        with_clone.frozen_at_capture.push_back(longest_pause_ms(target));
        HANDLE file = create(path);
        MINIDUMP_CALLBACK_INFORMATION callback{&snapshot_callback, nullptr};
        const BOOL ok = MiniDumpWriteDump(snapshot, pid, file, MiniDumpWithFullMemory, nullptr,
                                          nullptr, &callback);
        // The clone is a process of its own, and its handle comes from the snapshot, so it is
        // queried and ended before the snapshot is freed.
        PSS_VA_CLONE_INFORMATION clone{};
        PssQuerySnapshot(snapshot, PSS_QUERY_VA_CLONE_INFORMATION, &clone, sizeof(clone));
        TerminateProcess(clone.VaCloneHandle, 1);
        PssFreeSnapshot(GetCurrentProcess(), snapshot);
        CloseHandle(file);
        with_clone.total.push_back(ms_since(start));
        // The reading after the capture has already used up that pause, so the larger of the two
        // counts: 12 ms at the capture and 3 ms while the clone goes away give 12.
        with_clone.frozen.push_back(
            std::max(with_clone.frozen_at_capture.back(), longest_pause_ms(target)));
        std::filesystem::remove(path);
        if (!ok) {
            std::fprintf(stderr, "the dump from the snapshot failed: %u\n",
                         static_cast<unsigned>(GetLastError()));
            return 1;
        }

        // No reading is thrown away here: the one just taken for the clone marks the start of this
        // interval. The gcore part relies on the live reading in the same way.
        start = clock_type::now();
        file = create(path);
        MiniDumpWriteDump(process, pid, file, MiniDumpWithFullMemory, nullptr, nullptr, nullptr);
        CloseHandle(file);
        live.total.push_back(ms_since(start));
        live.frozen.push_back(longest_pause_ms(target));
        std::filesystem::remove(path);

        start = clock_type::now();
        const std::string core = dir + "/snapshot_freeze_core_" + std::to_string(::getpid());
        const pid_t child = ::fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execlp("gcore", "gcore", "-o", core.c_str(), std::to_string(pid).c_str(), nullptr);
            ::_exit(127);
        }
        int st = 0;
        ::waitpid(child, &st, 0);
        // A missing gcore ends the child with 127, so the run adds no gcore figures and the report
        // shows n/a or a median of fewer runs.
        if (WIFEXITED(st) && WEXITSTATUS(st) == 0) {
            gcore.total.push_back(ms_since(start));
            gcore.frozen.push_back(longest_pause_ms(target));
        }
        // gcore adds the process id to the name given with -o, so the file to remove is the
        // prefix, a dot and the target's id.
        std::filesystem::remove(core + "." + std::to_string(pid));
    }
    CloseHandle(process);

    std::printf("full-memory dump of %s MiB, %s parked threads, %d runs\n", mib.c_str(),
                threads.c_str(), runs);
    std::printf("with the clone\n");
    print("frozen", with_clone.frozen);
    print("frozen by the capture", with_clone.frozen_at_capture);
    print("capture call", with_clone.capture);
    print("capture + dump + release", with_clone.total);
    std::printf("live process\n");
    print("frozen", live.frozen);
    print("dump", live.total);
    std::printf("gcore\n");
    print("frozen", gcore.frozen);
    print("core", gcore.total);
    std::printf("idle machine, same process\n");
    print("longest pause in 300 ms", idle.frozen);
    return 0;
}
