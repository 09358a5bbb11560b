// ozm::log::Logger: the logger behind ILogger. It drops a message at once when no output wants
// its level; otherwise it makes a record and hands it to its outputs: the debugger output and an
// optional C stream (immediate_output.h), the log file (file_output.h) and an in-memory list of
// kept records.
//
//   auto logger = std::make_shared<ozm::log::Logger>();   // always owned by a shared pointer
//   logger->SetStream(stderr, level::info);
//   logger->OpenFile(L"log/tool.log", 4 * 1024 * 1024, level::info);
//   logger->Log(level::info, facility, "Started");
//
// Synchronous mode (the start): the logging thread writes its record itself. Records logged while
// no file is open go to the immediate outputs at once and wait in the pending queue (at most
// 1024, the oldest give way); the first record logged after the file opens first writes them to
// the file, in order. Asynchronous mode (StartAsyncWriting): logging threads only make the record
// and queue it; a worker thread of the logger writes everything, and a logger being destroyed
// lets the worker write all that was queued before it ends.
//
// The file: OpenFile resolves the path against the current folder, opens or creates the file
// (which always starts with the UTF-8 byte order mark) and replaces the logger's previous file.
// Before each record is written the file's size is checked: above the maximum, the file is moved
// aside to its ".old" name and a fresh one is started. File writes and rotations of all threads
// are serialised by the file lock, so two threads logging at once never rotate the file twice.
#pragma once

#include "lifetime/critical_section.h"
#include "log/file_handle.h"
#include "log/ilogger.h"
#include "log/pending_queue.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ozm::log {

// The worker of asynchronous mode and the flags by which logging threads wake it.
struct AsyncWriterState {
    bool pending = false;
    bool stop = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::thread worker;
};

class Logger : public mi::Exportable<ILogger>, public std::enable_shared_from_this<Logger> {
  public:
    // The defaults: nothing kept, debugger output from error on, no stream (level info once one
    // is set), no file (level info, 4 MiB), never flushed, synchronous.
    static constexpr LogLevel default_history_level = level::off;
    static constexpr LogLevel default_debugger_level = level::error;
    static constexpr LogLevel default_stream_level = level::info;
    static constexpr std::int64_t default_max_file_size = 4 * 1024 * 1024;
    static constexpr LogLevel default_file_level = level::info;
    static constexpr LogLevel default_flush_level = level::off;

    Logger();
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Raises ozm::exceptions::error with code 120: loggers do not answer this question.
    bool IsValid() const override;

    LogStream Stream(LogLevel level, const Facility& facility) override;
    void LogExceptionW(LogLevel level, const Facility& facility, const std::exception& exception,
                       const wchar_t* format, va_list arguments) override;
    void LogException(LogLevel level, const Facility& facility, const std::exception& exception,
                      const char* format, va_list arguments) override;
    void LogW(LogLevel level, const Facility& facility, const wchar_t* format,
              va_list arguments) override;
    void Log(LogLevel level, const Facility& facility, const char* format,
             va_list arguments) override;
    using ILogger::Log;
    using ILogger::LogException;
    using ILogger::LogExceptionW;
    using ILogger::LogW;

    void SetHistoryLevel(LogLevel level) override;
    void SetDebuggerLevel(LogLevel level) override;
    LogLevel GetFileLevel() override;
    void SetFileLevel(LogLevel level) override;
    void SetFlushLevel(LogLevel level) override;
    // `path` is resolved to a full path now. Any failure (a null path, a negative maximum, a file
    // level outside 0 to 5, a missing folder, access refused) is swallowed and the logger keeps
    // the file it had, or none.
    void OpenFile(const wchar_t* path, std::int64_t max_size, LogLevel file_level) override;
    void SetStream(std::FILE* stream, LogLevel level) override;
    LogHistory GetHistory() override;
    // A second call while the worker runs changes nothing.
    void StartAsyncWriting() override;

  protected:
    // Whether any output takes `level`: the debugger, the file (even while none is open), or a
    // stream that is set.
    bool accepts(LogLevel level) const noexcept {
        return level >= debugger_level_.load() || level >= file_level_.load() ||
               (stream_.load() != nullptr && level >= stream_level_.load());
    }
    // Logs `message` as it stands, without formatting it: the record path of Log.
    void log_text(LogLevel level, const Facility& facility, std::string message) noexcept;

  private:
    enum side : unsigned { immediate_side = 1, file_side = 2, both_sides = 3 };

    void submit(std::unique_ptr<LogRecord> record);
    void output(const LogRecord& record, unsigned sides);
    void output_to_file(const LogRecord& record);  // the file lock is held
    void drain(unsigned sides);                    // stops at the first failing record
    void drain_to_file();  // the same for the file side, with the file lock held
    void write_to_file(const LogRecord& record);  // the file lock is held
    void notify_worker(AsyncWriterState& state, bool stop);
    void worker_loop(AsyncWriterState& state) noexcept;

    std::unique_ptr<PendingQueue> pending_;
    threading::critical_section history_lock_;
    std::list<LogRecord> history_;
    std::atomic<LogLevel> history_level_{default_history_level};
    std::atomic<LogLevel> debugger_level_{default_debugger_level};
    std::atomic<std::FILE*> stream_{nullptr};
    std::atomic<LogLevel> stream_level_{default_stream_level};
    // Guards the file handle, path, name, maximum and file level, and serialises the file side
    // (writes and rotations) of all threads. A C run time mutex: it is taken for every record
    // written, and costs no system call when free.
    std::mutex file_lock_;
    detail::file_handle file_;
    std::wstring file_path_;
    std::wstring file_name_;  // the final component of file_path_
    std::atomic<bool> file_open_{false};
    std::atomic<std::int64_t> max_file_size_{default_max_file_size};
    std::atomic<LogLevel> file_level_{default_file_level};
    std::atomic<LogLevel> flush_level_{default_flush_level};
    std::mutex writer_start_;  // serialises StartAsyncWriting
    std::unique_ptr<AsyncWriterState> writer_owner_;
    std::atomic<AsyncWriterState*> writer_{nullptr};
};

}  // namespace ozm::log
