// Conversion of NT device paths ("\Device\HarddiskVolume3\dir\x.exe", what the system reports for
// a mapped image) into the paths the rest of the system compares: drive-letter ("C:\dir\x.exe"),
// UNC ("\\srv\share\x.exe") or, on Linux, the absolute path below the mount point. Each call
// enumerates the volumes anew; nothing is cached.
//
//   std::wstring path = ozm::paths::NtPathToWin32Path(device_path);
//
// A path that no volume holds comes back as "\\.\GLOBALROOT" followed by the device path, a form
// the file functions accept for any device path.
#pragma once

#include <string>

namespace ozm::paths {

// The drive, UNC or mount-point form of `nt_path`. Throws ozm::exceptions::error: code 87 for an
// empty path; the errors of the volume calls except "no volume holds it" (code 3), which gives the
// GLOBALROOT form instead.
std::wstring NtPathToWin32Path(const std::wstring& nt_path);

// The device prefix of `nt_path` replaced by the name of the volume it belongs to
// ("\\?\Volume{...}\"). Throws with 3 when no volume's device is a prefix of the path.
std::wstring NtPathToVolumeGuidPath(const std::wstring& nt_path);

// The volume name at the start of `volume_path` replaced by the volume's first mount point; the
// path unchanged when the volume has none. Throws when the mount points cannot be read.
std::wstring VolumeGuidPathToDrivePath(const std::wstring& volume_path);

}  // namespace ozm::paths
