// A dump target run as a child process for one test: started with pipes on its standard input
// and output, read until it says "ready", and killed and reaped when the holder goes, so no test
// leaves a child behind (the child also exits by itself when its input closes).
//
//   child_process child({DUMP_TARGET, "threads", "4"});
//   pid_t pid = child.pid();
//   auto tids = child.values("thread");        // every "thread ..." line's words
//   EXPECT_TRUE(child.ping());                 // it still runs
#pragma once

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ozm::minidump::test {

class child_process {
  public:
    explicit child_process(std::vector<std::string> argv, bool wait_ready = true) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            std::vector<char*> args;
            for (auto& a : argv) {
                args.push_back(a.data());
            }
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_child_ = in[1];
        from_child_ = out[0];
        if (wait_ready) {
            read_until("ready");
        }
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process() {
        if (to_child_ >= 0) {
            ::close(to_child_);
        }
        if (from_child_ >= 0) {
            ::close(from_child_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
    }

    pid_t pid() const { return pid_; }

    // Reads lines until one starts with `word` (within 10 s); returns its words.
    std::vector<std::string> read_until(const std::string& word) {
        for (;;) {
            std::string line = read_line();
            auto words = split(line);
            if (!words.empty()) {
                lines_.emplace(words[0], std::vector<std::string>(words.begin() + 1, words.end()));
                if (words[0] == word) {
                    return words;
                }
            }
        }
    }
    // The words after `key` on every line that started with it.
    std::vector<std::vector<std::string>> values(const std::string& key) const {
        std::vector<std::vector<std::string>> out;
        auto [a, b] = lines_.equal_range(key);
        for (auto it = a; it != b; ++it) {
            out.push_back(it->second);
        }
        return out;
    }
    std::uint64_t hex(const std::string& key, std::size_t index = 0) const {
        return std::stoull(values(key).at(0).at(index), nullptr, 16);
    }
    // True when the child answers within 5 s: it is running, not stopped.
    bool ping() {
        if (::write(to_child_, "ping\n", 5) != 5) {
            return false;
        }
        try {
            read_until("pong");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // Ends the child and reaps it; the pid is then free.
    void kill_and_reap() {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
    }

  private:
    std::string read_line() {
        std::string line;
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            pollfd p{from_child_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) {
                throw std::runtime_error("the child said nothing for 10 s");
            }
            char chunk[4096];
            const ssize_t n = ::read(from_child_, chunk, sizeof(chunk));
            if (n <= 0) {
                throw std::runtime_error("the child closed its output");
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    static std::vector<std::string> split(const std::string& line) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) {
            words.push_back(w);
        }
        return words;
    }

    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string buffer_;
    std::multimap<std::string, std::vector<std::string>> lines_;
};

}  // namespace ozm::minidump::test
