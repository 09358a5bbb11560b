// Times the first GetDataFolder of a process: detection (registry rows, image path, version
// resource) and the default folder with its two folder names. Prints the folder and the
// microseconds it took; with "--parts", first times the pieces that a first call pays for once
// (the image path conversion, the process store, the log module behind detection's debug lines)
// so that the last figure shows detection alone. The registry folder is OZM_REGISTRY_ROOT.
//
//   for i in $(seq 20); do ./data_folder_cold_start; done
#include "branding/data_folder.h"

#include "paths/module_path.h"

#include "common/exceptions.h"
#include "lifetime/process_store.h"
#include "log/front_end.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

template <class F>
long long microseconds(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--parts") == 0) {
        std::printf("image path %lld us, ",
                    microseconds([] { ozm::paths::GetModulePath(nullptr); }));
        std::printf("process store %lld us, ",
                    microseconds([] { ozm::storage::process_store_get<int>("cold start"); }));
        std::printf("log module %lld us, ", microseconds([] { ozm::log::default_logger(); }));
    }
    std::wstring folder;
    long long elapsed = 0;
    try {
        elapsed = microseconds([&] { folder = ozm::branding::GetDataFolder(); });
    } catch (const ozm::exceptions::error& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    std::printf("%ls %lld us\n", folder.c_str(), elapsed);
    return 0;
}
