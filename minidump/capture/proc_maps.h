// Parses /proc/PID/maps text into mappings. Lines that do not parse are skipped, so a truncated
// or odd file gives the mappings it can.
//
//   std::vector<mapping> maps = parse_maps(*proc::read_file("/proc/42/maps"));
#pragma once

#include "minidump/snapshot/process_snapshot.h"

#include <string_view>
#include <vector>

namespace ozm::minidump {

std::vector<mapping> parse_maps(std::string_view text);

}  // namespace ozm::minidump
