// A temporary folder for one test, removed with everything in it when the test ends. Portable:
// it uses std::filesystem only, so the tests that build for Windows can use it as well.
//
//   temp_folder dir("reg test");          // the name may hold a space
//   dir.write("machine.reg", text);
//   std::wstring name = dir.wide("x.log");
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

class temp_folder {
  public:
    // Makes a new folder named after `stem` and a random suffix under the system's temporary
    // folder; throws std::runtime_error when none can be made.
    explicit temp_folder(const std::string& stem = "ozm-test") {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path candidate =
                base / (stem + "." + std::to_string(random()) + "-" + std::to_string(random()));
            std::error_code error;
            // False with no error: the name is taken, so another one is drawn.
            if (std::filesystem::create_directory(candidate, error)) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, error);
                path_ = std::move(candidate);
                return;
            }
            if (error) {
                throw std::runtime_error("cannot make a temporary folder in " + base.string() +
                                         ": " + error.message());
            }
        }
        throw std::runtime_error("no free temporary folder name in " + base.string());
    }
    // Removes what it can, deepest first: a test may have taken the owner's rights from the
    // folder, and a file still held open stays where the system does not delete open files.
    ~temp_folder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::vector<std::filesystem::path> entries;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             !ignored && it != std::filesystem::recursive_directory_iterator();
             it.increment(ignored)) {
            entries.push_back(it->path());
        }
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            std::filesystem::remove(*entry, ignored);
        }
        std::filesystem::remove(path_, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::string narrow(const std::string& name) const { return (path_ / name).string(); }
    std::wstring wide(const std::string& name) const { return (path_ / name).wstring(); }

    // Writes `bytes` to the file `name` in the folder, replacing it; returns the file's path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        const auto file = path_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        return file;
    }

  private:
    std::filesystem::path path_;
};
