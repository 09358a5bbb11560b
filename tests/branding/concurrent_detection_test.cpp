// Detection from several threads at once: each thread gets the same answer, the texts stay valid,
// and what ends in the process store is that answer (every thread may publish it).
#include "branding/brand_detection.h"
#include "branding/data_folder.h"
#include "branding/published_brand.h"

#include "detection_fixture.h"

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ozm::branding;

TEST_F(DetectionTest, ThreadsDetectingTogetherAgree) {
    install({{1, exe_folder_upper(), "/srv/tarvo data"}});
    in_fresh_process([&] {
        std::vector<std::wstring> folders(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            threads.emplace_back([&folders, i] {
                const BrandInfo r = GetBrandInfo(i % 2 == 0 ? corekit : speedkit);
                folders[i] = r.DataFolder != nullptr ? r.DataFolder : L"<null>";
                folders[i] += L"|" + GetDataFolder();
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        for (const auto& f : folders) {
            EXPECT_EQ(f, L"/srv/tarvo data|/srv/tarvo data");
        }
        EXPECT_EQ(std::wstring(ReadPublishedBrandInfo("ozm::branding::speedkit").DataFolder),
                  L"/srv/tarvo data");
    });
}

TEST_F(DetectionTest, ThreadsMakingTheFolderNamesTogetherAgree) {
    install({{2, exe_folder_upper(), ""}});  // the default folder: the names are made
    in_fresh_process([&] {
        std::vector<std::wstring> folders(8);
        std::vector<std::thread> threads;
        for (auto& folder : folders) {
            threads.emplace_back([&folder] { folder = GetDataFolder(); });
        }
        for (auto& t : threads) {
            t.join();
        }
        for (const auto& f : folders) {
            EXPECT_EQ(f, L"/var/lib/ZEM/Sentinel");
        }
    });
}

}  // namespace
