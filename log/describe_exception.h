// describe_exception: the text with which a log line shows a caught exception. It is
// "Exception: " and the exception's message, then "Code: 0x%08x (%d)" for the system's own errors
// that carry a code, then the same for every nested exception, outermost first, one per line.
//
//   try { ... } catch (const std::exception& e) {
//       describe_exception(e);  // "Exception: Cannot create event\nCode: 0x00000005 (5)"
//   }
#pragma once

#include <exception>
#include <string>

namespace ozm::log {

// The description of `exception` and of the chain of exceptions nested in it. A nested exception
// that does not derive from std::exception is not described: it is raised to the caller.
std::string describe_exception(const std::exception& exception);

}  // namespace ozm::log
