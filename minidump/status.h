// The result of a minidump stage: success, or why it failed (a kind the caller maps to its own
// error codes, the errno behind it and a sentence for logs). Stages record the reason once, where
// it happens, and pass the status up unchanged.
//
//   status s = freeze(pid);
//   if (!s) return s;  // s.kind(), s.system_error(), s.message()
#pragma once

#include <string>
#include <utility>

namespace ozm::minidump {

enum class failure {
    none,
    invalid_argument,      // bad parameters from the caller
    process_gone,          // the process does not exist or exited
    access_denied,         // we may not trace or read the process
    already_traced,        // another tracer (a debugger) holds the process
    bad_exception_record,  // the exception pointers could not be read or make no sense
    write_failed,          // the dump file could not be written (system_error tells why)
    too_large,             // the content does not fit the format's 32-bit offsets
};

class status {
  public:
    status() = default;
    status(failure kind, int system_error, std::string message)
        : kind_(kind), system_error_(system_error), message_(std::move(message)) {}

    explicit operator bool() const { return kind_ == failure::none; }
    failure kind() const { return kind_; }
    int system_error() const { return system_error_; }
    const std::string& message() const { return message_; }

  private:
    failure kind_ = failure::none;
    int system_error_ = 0;
    std::string message_;
};

}  // namespace ozm::minidump
