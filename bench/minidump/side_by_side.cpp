// The minidump writer side by side with a plain process_vm_readv + write copy of the same memory
// and with gcore, in one run. Each figure is the median of the runs with min and max:
//   normal dumps of 16 and 256 threads: the target's longest pause, seen from inside;
//   the whole writer run for a small process;
//   full dumps of a 1 GiB, 16-thread process: wall time, writer peak RSS, against the copy and
//   gcore; full dumps of 256 threads with 8 MiB stacks: file size and time against gcore.
// Usage: minidump_side_by_side [DIR] (default /tmp); RUNS (default 5) sets the repetitions,
// ONLY=normal or ONLY=full one half of them.
#include <minidump/capture/proc_maps.h>
#include <minidump/capture/proc_files.h>
#include <minidump/writer/memory_plan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
std::string dir = "/tmp";
// Set in main before the first target is made, since the helper programs are looked up in this
// folder.
std::string self_dir;
int runs = 5;

// A running bench target driven over two pipes: `in` feeds its standard input and `out` reads its
// standard output. Each command is answered by one line, and that line must be read before the
// next command, or later replies are taken for the wrong ones.
struct target {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string buffer;

    target(int threads, int data_mib) {
        int a[2], b[2];
        (void)!pipe2(a, O_CLOEXEC);
        (void)!pipe2(b, O_CLOEXEC);
        pid = fork();
        if (pid == 0) {
            // The pipes are close-on-exec but the copies dup2 makes are not, so the target keeps
            // only descriptors 0 and 1, and programs started later by run() inherit no pipe ends.
            dup2(a[0], 0);
            dup2(b[1], 1);
            const std::string exe = self_dir + "/minidump_bench_target";
            const std::string t = std::to_string(threads), d = std::to_string(data_mib);
            execl(exe.c_str(), exe.c_str(), t.c_str(), d.c_str(), nullptr);
            // Reached only if exec failed; _exit ends the child without flushing the stdio buffers
            // it copied from the parent.
            _exit(127);
        }
        // The parent gives up the child's ends. If it kept b[1] open, reading `out` would not
        // report end of file after the target died.
        close(a[0]);
        close(b[1]);
        in = a[1];
        out = b[0];
        // Waits for "ready", which the target prints after filling its memory and creating its
        // threads, so that no measurement overlaps its start-up.
        line();
    }
    ~target() {
        close(in);
        close(out);
        // The kill does not rely on the target noticing its closed input, and the waitpid after it
        // reaps the child.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Returns the next line without its newline. A read may bring part of a line or more than one,
    // so the rest stays in `buffer`: after "ok\ngap 5" the call returns "ok" and keeps "gap 5"
    // until its newline arrives. The result is empty on end of file, on an error, or when one wait
    // passes 60 seconds.
    std::string line() {
        for (;;) {
            const auto nl = buffer.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return l;
            }
            char chunk[256];
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) {
                return {};
            }
            const ssize_t n = read(out, chunk, sizeof(chunk));
            if (n <= 0) {
                return {};
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void reset() {
        (void)!write(in, "reset\n", 6);
        // The target answers only after clearing its gaps, so waiting for the reply keeps older
        // pauses out of the next measurement.
        line();
    }
    double gap_ms() {
        (void)!write(in, "report\n", 7);
        const std::string l = line();
        // Skips the four characters of "gap " and turns nanoseconds into milliseconds: "gap
        // 1500000" gives 1.5. A reply too short to hold a number gives -1.
        return l.size() > 4 ? std::atof(l.c_str() + 4) / 1e6 : -1;
    }
};

struct run_result {
    double seconds = 0;
    double peak_mib = 0;
    std::uintmax_t bytes = 0;
};

// Waits for a child started at `start` and measures it: the time until it ended, its peak
// resident memory and the size of `file` (0 for no file). Its wait status goes to `status`.
run_result finish(pid_t child, clock_type::time_point start, const std::string& file, int& status) {
    rusage usage{};
    // wait4 returns the resource usage of this one child, so earlier children do not affect its
    // peak.
    wait4(child, &status, 0, &usage);
    run_result r;
    r.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    // Linux reports ru_maxrss in KiB, so 51200 becomes 50 MiB.
    r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::error_code ec;
    // With the error_code overload a file that cannot be measured does not throw; the size is then
    // the largest uintmax_t.
    r.bytes = file.empty() ? 0 : std::filesystem::file_size(file, ec);
    return r;
}

// Runs a command as a child and measures it.
run_result run(const std::vector<std::string>& argv, const std::string& file) {
    const auto start = clock_type::now();
    const pid_t child = fork();
    if (child == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        // Both output streams are discarded so that the command's messages do not mix with the
        // printed figures.
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        // A name without a slash, such as gcore, is searched for in PATH; the helpers come with
        // their full path.
        execvp(args[0], args.data());
        _exit(127);
    }
    int st = 0;
    const run_result r = finish(child, start, file, st);
    // A failure is only reported: the result is still returned, and the callers add its time to
    // their figures.
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), st);
    }
    return r;
}

// The floor: every readable mapping copied with process_vm_readv and written, in a child.
run_result plain_copy(pid_t pid, const std::string& file) {
    const auto start = clock_type::now();
    const pid_t child = fork();
    if (child == 0) {
        using namespace ozm::minidump;
        const auto maps =
            parse_maps(proc::read_file("/proc/" + std::to_string(pid) + "/maps").value_or(""));
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> buffer(4u << 20);
        for (const auto& m : maps) {
            if (!m.readable || never_read(m)) {
                continue;
            }
            for (std::uint64_t at = m.start; at < m.end;) {
                // Copies at most 4 MiB at a time, so a 10 MiB mapping takes reads of 4, 4 and 2
                // MiB when each succeeds in full.
                const std::size_t n = std::min<std::uint64_t>(buffer.size(), m.end - at);
                iovec local{buffer.data(), n}, remote{reinterpret_cast<void*>(at), n};
                const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
                if (got <= 0) {
                    // Steps over an unreadable page to the next 4096-byte boundary, from 0x1800 to
                    // 0x2000 for example. Without the step the loop would retry the same address
                    // forever.
                    at = (at / 4096 + 1) * 4096;
                    continue;
                }
                (void)!write(fd, buffer.data(), static_cast<std::size_t>(got));
                at += static_cast<std::uint64_t>(got);
            }
        }
        close(fd);
        _exit(0);
    }
    int st = 0;
    return finish(child, start, file, st);
}

struct stats {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    std::string str(const char* unit, int precision = 2) const {
        if (v.empty()) {
            return "-";
        }
        auto s = v;
        std::sort(s.begin(), s.end());
        char text[128];
        std::snprintf(text, sizeof(text), "%.*f %s (min %.*f, max %.*f)", precision,
                      s[s.size() / 2], unit, precision, s.front(), precision, s.back());
        return text;
    }
    double median() const {
        auto s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
};

void normal_dumps(int threads) {
    target t(threads, 16);
    stats pause, wall, idle;
    const std::string file = dir + "/bench_normal.dmp";
    for (int i = 0; i < runs; ++i) {
        // Measures 20 ms with no dump running, as the baseline of gaps that scheduling alone
        // causes. The second reset keeps this idle gap out of the dump's pause.
        t.reset();
        usleep(20000);
        idle.add(t.gap_ms());
        t.reset();
        const auto r =
            run({self_dir + "/minidump_dump_cli", std::to_string(t.pid), "0x41960", file}, file);
        pause.add(t.gap_ms());
        wall.add(r.seconds * 1000);
    }
    std::filesystem::remove(file);
    std::printf("normal dump 0x41960, %3d threads: longest pause %s; whole run %s; idle gap %s\n",
                threads, pause.str("ms").c_str(), wall.str("ms").c_str(), idle.str("ms").c_str());
}

void full_dumps(int threads, int data_mib, bool with_copy) {
    target t(threads, data_mib);
    stats ours, ours_rss, ours_pause, copy, gcore, gcore_pause;
    std::uintmax_t ours_size = 0, gcore_size = 0;
    const std::string file = dir + "/bench_full.dmp";
    const std::string core = dir + "/bench_core";
    // When the shell finds no gcore, its runs and its output line are left out.
    const bool have_gcore = std::system("command -v gcore >/dev/null 2>&1") == 0;
    for (int i = 0; i < runs; ++i) {
        t.reset();
        auto r =
            run({self_dir + "/minidump_dump_cli", std::to_string(t.pid), "0x41962", file}, file);
        ours_pause.add(t.gap_ms());
        ours.add(r.seconds);
        ours_rss.add(r.peak_mib);
        ours_size = r.bytes;
        // Removed after each run so that the large files do not pile up on the disk.
        std::filesystem::remove(file);
        if (with_copy) {
            copy.add(plain_copy(t.pid, file).seconds);
            std::filesystem::remove(file);
        }
        if (have_gcore) {
            // Clears the pause left by our writer, which would otherwise be reported as gcore's.
            t.reset();
            r = run({"gcore", "-o", core, std::to_string(t.pid)},
                    core + "." + std::to_string(t.pid));
            gcore_pause.add(t.gap_ms());
            gcore.add(r.seconds);
            gcore_size = r.bytes;
            std::filesystem::remove(core + "." + std::to_string(t.pid));
        }
    }
    std::printf("full dump 0x41962, %3d threads, %d MiB data:\n", threads, data_mib);
    std::printf("  writer:     %s, peak RSS %s, pause %s, file %.2f GB\n", ours.str("s", 3).c_str(),
                ours_rss.str("MiB", 1).c_str(), ours_pause.str("ms", 1).c_str(), ours_size / 1e9);
    if (with_copy) {
        std::printf("  plain copy: %s  -> writer / copy = %.2f\n", copy.str("s", 3).c_str(),
                    ours.median() / copy.median());
    }
    if (have_gcore) {
        // The two ratios run in opposite directions. A gcore median of 12 s against 4 s for the
        // writer prints 3.00, so above 1 the writer is faster; the size ratio is writer over
        // gcore, so below 1 the writer's file is smaller.
        std::printf(
            "  gcore:      %s, pause %s, file %.2f GB -> gcore / writer = %.2f, size ratio %.2f\n",
            gcore.str("s", 3).c_str(), gcore_pause.str("ms", 1).c_str(), gcore_size / 1e9,
            gcore.median() / ours.median(),
            gcore_size ? static_cast<double>(ours_size) / static_cast<double>(gcore_size) : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        dir = argv[1];
    }
    if (const char* r = std::getenv("RUNS")) {
        // Zero, a negative number or text that is no number becomes one run, so the loops run at
        // least once.
        runs = std::max(1, std::atoi(r));
    }
    // Resolving the running executable finds the helpers beside it from whatever working directory
    // it was started.
    self_dir = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    // ONLY=normal or ONLY=full runs one half.
    const std::string only = std::getenv("ONLY") ? std::getenv("ONLY") : "";
    // An unset or unknown ONLY matches neither test and runs both halves.
    if (only != "full") {
        normal_dumps(16);
        normal_dumps(256);
    }
    if (only != "normal") {
        full_dumps(16, 1024, true);
        full_dumps(256, 1024, false);
    }
    return 0;
}
