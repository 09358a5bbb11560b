// The private anonymous pages of a process that a full dump leaves out: memory it reserved but
// never touched (Windows would not count it as committed), read from /proc/PID/pagemap.
//
//   s.untouched = untouched_pages(pid, s.mappings, zero_page::untouched);
#pragma once

#include "minidump/snapshot/process_snapshot.h"

#include <sys/types.h>
#include <vector>

namespace ozm::minidump {

// Whether a page that maps only the kernel's shared zero page (read, by a debugger say, but never
// written) counts as untouched too.
enum class zero_page { touched, untouched };

// The pages of the private anonymous mappings in `maps` that are neither present nor swapped
// out, and with zero_page::untouched those that map the zero page, merged into ranges in address
// order. Empty when the pagemap cannot be opened; a mapping whose entries cannot be read ends
// early.
std::vector<address_range> untouched_pages(pid_t pid, const std::vector<mapping>& maps,
                                           zero_page zero);

}  // namespace ozm::minidump
