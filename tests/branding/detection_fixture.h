// What the detection tests share: a temporary registry folder with installations written into
// machine.reg, the real path of this executable, and a way to run a scenario in a fresh process
// (publication and the data folder names last as long as their process).
//
//   TEST_F(DetectionTest, Something) {
//       install({1, exe_folder_upper(), "/data"});
//       in_fresh_process([&] { EXPECT_EQ(GetBrandInfo(corekit).Brand, Brand::Tarvo); });
//   }
#pragma once

#include "branding/brand_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

struct installation {
    int row;                          // 1 to 11, the registry row of the candidate table
    std::string program_folder;       // UTF-8
    std::optional<std::string> data;  // no value when absent
    bool expand = false;              // DataFolder written as REG_EXPAND_SZ
    bool wow = true;                  // written below SOFTWARE\WOW6432Node
};

class DetectionTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes machine.reg with these installations (and nothing else).
    void install(const std::vector<installation>& installations);

    // Runs `scenario` in a child process of its own; the test fails if any expectation in it does.
    void in_fresh_process(const std::function<void()>& scenario);

    static std::string exe_path();          // this executable, canonical
    static std::string exe_folder_upper();  // its folder with a trailing '/', in upper case
    static std::wstring wide(const std::string& utf8);

    temp_folder registry_{"ozm detection"};
};
