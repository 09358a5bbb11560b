// A temporary folder for one test, removed with everything in it when the test ends.
//
//   temp_folder dir;  std::wstring name = dir.wide("x.log");
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Makes a uniquely named directory in the constructor and deletes the whole tree in the
// destructor, so its life is exactly one scope. The accessors only join a name to the stored path
// and create nothing on disk. Copying is deleted because two owners would remove the same
// directory.
class temp_folder {
  public:
    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ozm-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern holds the real name
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~temp_folder() {
        std::error_code ignored;
        // Owner access is added back first, because remove_all cannot empty a folder that a test
        // has locked.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string narrow(const std::string& name) const { return (path_ / name).string(); }
    std::wstring wide(const std::string& name) const { return (path_ / name).wstring(); }

  private:
    std::filesystem::path path_;
};
