// Test seams of the volume calls: a made-up volume table in place of /proc/self/mountinfo, and a
// volume search that fails after a number of names.
//
//   ozm::platform::testing::set_volume_table({
//       {L"\\\\?\\Volume{11111111-0000-0000-0000-000000000001}\\", L"\\Device\\HarddiskVolume3",
//       {L"C:\\"}},
//   });
//   ...
//   ozm::platform::testing::use_real_volumes();
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ozm::platform::testing {

struct fake_volume {
    std::wstring name;    // "\\?\Volume{...}\", as FindFirstVolumeW gives it
    std::wstring device;  // what QueryDosDeviceW gives for the name, e.g. "\Device\HarddiskVolume3"
    std::vector<std::wstring> paths;  // what GetVolumePathNamesForVolumeNameW lists, e.g. "C:\"
};

// The volume calls answer from `volumes`, in this order, until use_real_volumes().
OZM_PLATFORM_API void set_volume_table(std::vector<fake_volume> volumes);
// The volume calls answer from the process's mount table again, and searches no longer fail.
OZM_PLATFORM_API void use_real_volumes();
// A volume search gives `names` names and then fails with `error`: FindFirstVolumeW itself when
// `names` is 0, FindNextVolumeW otherwise.
OZM_PLATFORM_API void fail_volume_search_after(unsigned names, DWORD error);

}  // namespace ozm::platform::testing
