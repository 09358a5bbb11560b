// Times the first GetDataFolder of a process: detection (registry rows, image path, version
// resource) and the default folder with its two folder names. Prints the folder and microseconds.
// The registry folder is OZM_REGISTRY_ROOT as usual.
//
//   for i in $(seq 20); do ./data_folder_cold_start; done
#include "branding/data_folder.h"

#include "common/exceptions.h"

#include <chrono>
#include <cstdio>

int main() {
    const auto start = std::chrono::steady_clock::now();
    std::wstring folder;
    try {
        folder = ozm::branding::GetDataFolder();
    } catch (const ozm::exceptions::error& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%ls %lld us\n", folder.c_str(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    return 0;
}
