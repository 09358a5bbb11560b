/*
 * Filters messages by level, turns them into records and routes these to the immediate outputs,
 * the history and the file. The public log calls narrow down to Log, which passes a record to
 * submit; submit either writes on the calling thread or queues the record and wakes the worker.
 * The pending queue serves both modes: it holds records for a file not yet open, or for the
 * worker. Thresholds are atomics read without a lock, while file_lock_ covers the file side and
 * history_lock_ the kept records.
 */
#include "log/logger.h"

#include "common/exceptions.h"
#include "common/format_wide.h"
#include "log/describe_exception.h"
#include "log/immediate_output.h"

#include <windows.h>

#include <future>

namespace ozm::log {
namespace {

// The setters call this before storing, so a refused level leaves the old threshold in force.
void check_threshold(LogLevel level, bool allow_off) {
    if (!valid_threshold(level, allow_off)) {
        throw exceptions::error(ERROR_INVALID_PARAMETER);
    }
}

}  // namespace

Logger::Logger() : pending_(std::make_unique<PendingQueue>()) {}

// The order matters: the worker uses its state, the queue and the file, so it is joined before any
// of them goes away. It drains the queue before it obeys the stop flag. Without a worker nothing
// is drained here, and the queue's destructor frees what is left.
Logger::~Logger() {
    if (writer_owner_ != nullptr) {
        notify_worker(*writer_owner_, true);
        if (writer_owner_->worker.joinable()) {
            writer_owner_->worker.join();
        }
    }
    writer_.store(nullptr);
    writer_owner_.reset();
    file_path_.clear();
    file_.reset();
}

bool Logger::IsValid() const {
    throw exceptions::error(ERROR_CALL_NOT_IMPLEMENTED);
}

LogStream Logger::Stream(LogLevel level, const Facility& facility) {
    // The builder shares ownership, so the logger lives at least until the record is emitted. The
    // logger must already be owned by a shared pointer, otherwise shared_from_this throws.
    return LogStream(shared_from_this(), level, facility);
}

void Logger::Log(LogLevel level, const Facility& facility, const char* format, va_list arguments) {
    // Tested before formatting, so an unwanted message costs only a few atomic loads.
    if (!accepts(level)) {
        return;
    }
    try {
        submit(make_record(level, facility, format, arguments));
    } catch (const std::exception&) {
    }
}

void Logger::log_text(LogLevel level, const Facility& facility, std::string message) noexcept {
    try {
        submit(make_text_record(level, facility, std::move(message)));
    } catch (const std::exception&) {
    }
}

void Logger::LogW(LogLevel level, const Facility& facility, const wchar_t* format,
                  va_list arguments) {
    if (!accepts(level)) {
        return;
    }
    try {
        const std::wstring text = vformat_wide(format, arguments);
        // Formatting is finished at this point. Passing the result through "%ls" has make_record
        // convert it to UTF-8 and keeps any '%' in it literal.
        Log(level, facility, "%ls", text.c_str());
    } catch (const std::exception&) {
    }
}

void Logger::LogException(LogLevel level, const Facility& facility, const std::exception& exception,
                          const char* format, va_list arguments) {
    if (!accepts(level)) {
        return;
    }
    try {
        std::string text = vformat_message(format, arguments);
        // The line break only separates text from description; with an empty text the record
        // starts with the description.
        if (!text.empty()) {
            text += '\n';
        }
        text += describe_exception(exception);
        Log(level, facility, "%s", text.c_str());
    } catch (const std::exception&) {
    }
}

void Logger::LogExceptionW(LogLevel level, const Facility& facility,
                           const std::exception& exception, const wchar_t* format,
                           va_list arguments) {
    if (!accepts(level)) {
        return;
    }
    try {
        const std::wstring text = vformat_wide(format, arguments);
        LogException(level, facility, exception, "%ls", text.c_str());
    } catch (const std::exception&) {
    }
}

// Without a worker, the immediate outputs are served first. The record then goes to the file, or
// into the queue to wait for one. With a worker, it is only queued.
void Logger::submit(std::unique_ptr<LogRecord> record) {
    AsyncWriterState* writer = writer_.load();
    if (writer == nullptr) {
        output(*record, immediate_side);
        if (file_open_.load()) {
            std::lock_guard<std::mutex> hold(file_lock_);
            // Records that waited for a file are older than this one, so they are written first,
            // under the same lock.
            drain_to_file();
            output_to_file(*record);
            return;
        }
    }
    // A failed push leaves `record` with the caller, so the loop can try again after making room.
    // The pop may find nothing if another thread emptied the queue meanwhile, which is harmless
    // because the push is simply repeated.
    while (!pending_->push(record)) {
        std::unique_ptr<LogRecord> oldest;
        pending_->pop(oldest);  // the oldest record gives way
    }
    if (writer != nullptr) {
        // Comes after the push, so the woken worker finds the record in the queue.
        notify_worker(*writer, false);
    }
}

void Logger::output(const LogRecord& record, unsigned sides) {
    if ((sides & immediate_side) != 0) {
        // The pointer before the level: SetStream stores them the other way round.
        std::FILE* stream = stream_.load();
        detail::write_immediate(record, debugger_level_.load(), stream, stream_level_.load());
    }
    if ((sides & file_side) != 0) {
        std::lock_guard<std::mutex> hold(file_lock_);
        output_to_file(record);
    }
}

void Logger::output_to_file(const LogRecord& record) {
    if (!file_) {
        return;
    }
    // Kept before write_to_file tests the file level, so a record too low for the file can still
    // enter the history.
    if (record.level >= history_level_.load()) {
        threading::critical_section_lock hold(history_lock_);
        history_.push_back(record);
    }
    write_to_file(record);
}

// If an output throws, the record just popped is destroyed and the later ones stay queued, so a
// repeated call continues with the next record.
void Logger::drain(unsigned sides) {
    std::unique_ptr<LogRecord> record;
    while (pending_->pop(record)) {
        output(*record, sides);
        record.reset();
    }
}

// Separate from drain because output would lock file_lock_ again, and a std::mutex must not be
// locked twice by one thread.
void Logger::drain_to_file() {
    std::unique_ptr<LogRecord> record;
    while (pending_->pop(record)) {
        output_to_file(*record);
        record.reset();
    }
}

void Logger::SetHistoryLevel(LogLevel level) {
    check_threshold(level, true);
    history_level_.store(level);
}

void Logger::SetDebuggerLevel(LogLevel level) {
    check_threshold(level, true);
    debugger_level_.store(level);
}

LogLevel Logger::GetFileLevel() {
    return file_level_.load();
}

void Logger::SetFileLevel(LogLevel level) {
    check_threshold(level, false);
    file_level_.store(level);
}

void Logger::SetFlushLevel(LogLevel level) {
    check_threshold(level, true);
    flush_level_.store(level);
}

void Logger::SetStream(std::FILE* stream, LogLevel level) {
    check_threshold(level, true);
    // Level first: a logging thread that sees the new stream then also sees the level that belongs
    // to it.
    stream_level_.store(level);
    stream_.store(stream);
}

LogHistory Logger::GetHistory() {
    threading::critical_section_lock hold(history_lock_);
    LogHistory rows;
    rows.reserve(history_.size());
    for (const LogRecord& record : history_) {
        rows.push_back(record_row(record));
    }
    return rows;
}

void Logger::StartAsyncWriting() {
    std::lock_guard<std::mutex> hold(writer_start_);
    if (writer_owner_ != nullptr) {
        return;
    }
    auto state = std::make_unique<AsyncWriterState>();
    std::promise<void> running;
    std::future<void> started = running.get_future();
    // The address stays valid when the owning pointer is moved into writer_owner_ below.
    AsyncWriterState* installed = state.get();
    state->worker = std::thread([this, installed, &running] {
        running.set_value();
        worker_loop(*installed);
    });
    started.wait();
    // Published only once the worker runs, so no logging thread ever sees a state without one.
    writer_owner_ = std::move(state);
    writer_.store(installed);
}

// The flag changes under the mutex, so a wake-up cannot slip between the worker's test and its
// wait. Only the change from false to true notifies: three records queued before the worker wakes
// cause one notification, and one drain can take all three.
void Logger::notify_worker(AsyncWriterState& state, bool stop) {
    std::lock_guard<std::mutex> hold(state.mutex);
    if (stop) {
        state.stop = true;
    }
    if (!state.pending) {
        state.pending = true;
        state.wake.notify_one();
    }
}

void Logger::worker_loop(AsyncWriterState& state) noexcept {
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(state.mutex);
            state.wake.wait(hold, [&state] { return state.pending; });
            // `pending` is cleared before the drain, so a record queued during it sets the flag
            // again and brings another pass. Once stopping, the flag stays set, the wait returns
            // at once, and the loop ends when the queue is empty.
            if (state.stop) {
                if (pending_->empty()) {
                    return;
                }
                // Leave the flag set: drain, then look again.
            } else {
                state.pending = false;
            }
        }
        // A record whose output fails is dropped; the worker goes on with the rest.
        for (;;) {
            try {
                drain(both_sides);
                break;
            } catch (...) {
            }
        }
    }
}

}  // namespace ozm::log
