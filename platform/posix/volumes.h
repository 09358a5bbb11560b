// The volumes of the layer: one per mount of the process's mount table, or the test table. Image
// names use the same mount table for their device form, so the two always agree.
#pragma once

#include <windows.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace ozm::platform::volumes {

struct mount_entry {
    unsigned id = 0;     // mount id, unique while mounted
    unsigned major = 0;  // device numbers of the filesystem
    unsigned minor = 0;
    std::string mount_point;  // absolute, without a trailing '/' (except "/")
};

struct volume {
    std::wstring name;                // "\\?\Volume{...}\"
    std::wstring device;              // "\Device\LinuxMount<id>"
    std::vector<std::wstring> paths;  // the mount point with a trailing '/'
};

// The mounts of process `pid` (0 for this one), in the order of its mountinfo; empty when
// unreadable.
std::vector<mount_entry> read_mounts(pid_t pid);

// Parses mountinfo text (octal escapes in mount points decoded).
std::vector<mount_entry> parse_mountinfo(const std::string& text);

// The volume of a mount: its GUID name and device name.
volume volume_of(const mount_entry& mount);

// "\Device\LinuxMount<id>\" followed by the path below its mount point, for an absolute host path;
// the mount is the last one with the longest mount point that holds the path. Empty when no mount
// holds it.
std::wstring device_form(const std::string& absolute_path, const std::vector<mount_entry>& mounts);

}  // namespace ozm::platform::volumes
