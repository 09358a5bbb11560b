// The random source: SHA-256 itself, the seed's sources, distinct values from many threads (run
// under ThreadSanitizer too), and GUID texts.
#include "common/random.h"
#include "common/sha256.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Checks the SHA-256 class against known digests, and the random source by properties that hold
// whatever values it gives: number of seed bytes, distinct results, shape of the text. Two helpers
// turn input into a digest and a digest into hex digits for comparison. One test switches the
// crypto provider off and has to switch it on again for whatever runs next.
std::string hex(const ozm::sha256::digest& d) {
    std::string out;
    // Room for two digits and the zero that snprintf appends. The format keeps leading zeros, so
    // byte 0x0A becomes "0a" and a digest has 64 digits.
    char byte[3];
    for (auto b : d) {
        std::snprintf(byte, sizeof(byte), "%02x", b);
        out += byte;
    }
    return out;
}

std::string sha(const std::string& text) {
    ozm::sha256 h;
    h.update(text.data(), text.size());
    return hex(h.finish());
}

TEST(Sha256, StandardVectors) {
    EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the padding spills into a second block.
    EXPECT_EQ(sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    ozm::sha256 pieces;  // the same data given in uneven pieces
    const std::string million(1'000'000, 'a');
    // 997 is no multiple of the 64-byte block, so calls begin and end in the middle of blocks.
    // 1003 full pieces cover 999,991 bytes and the last has 9, hence the min.
    for (std::size_t at = 0; at < million.size(); at += 997) {
        pieces.update(million.data() + at, std::min<std::size_t>(997, million.size() - at));
    }
    EXPECT_EQ(hex(pieces.finish()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Random, SeedTakesEverySourceAndSkipsAMissingProvider) {
    // time 8, ids 4 + 4, memory 8 + 8, disk 8, system times 6 x 4, counter 8, tsc 8, provider 8
    EXPECT_EQ(ozm::detail::collect_seed_bytes().size(), 88u);
    // The switch is not tied to an object that would undo it, so it is set back by hand below.
    // EXPECT, unlike ASSERT, lets a failed check still reach that line. Without the provider's 8
    // bytes, 88 becomes 80.
    ozm::platform::testing::set_crypto_provider_available(false);
    EXPECT_EQ(ozm::detail::collect_seed_bytes().size(), 80u);
    const std::uint64_t a = ozm::random_u64();
    EXPECT_NE(ozm::random_u64(), a);
    ozm::platform::testing::set_crypto_provider_available(true);
}

TEST(Random, ManyThreadsNeverShareAState) {
    std::mutex lock;
    std::set<std::uint64_t> seen;
    std::vector<std::thread> threads;
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Each thread collects into its own vector and locks only to merge, so the test's
            // mutex does not serialise the calls to random_u64.
            std::vector<std::uint64_t> mine;
            for (int i = 0; i < kEach; ++i) {
                mine.push_back(ozm::random_u64());
            }
            std::lock_guard guard(lock);
            seen.insert(mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // A set drops duplicates, so 8 x 2000 = 16000 entries mean that no value came twice. For
    // uniform 64-bit values a chance repeat has odds below one in 10^11. No lock is needed after
    // the joins.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(Random, GuidTexts) {
    // The fixed 4 is the version digit for random GUIDs, and [89ab] stands for the variant bits 10
    // at the top of its group.
    const std::wregex shape(L"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::wstring> seen;
    for (int i = 0; i < 200; ++i) {
        const std::wstring guid = ozm::make_guid_text();
        ASSERT_EQ(guid.size(), 36u);
        EXPECT_TRUE(std::regex_match(guid, shape)) << std::string(guid.begin(), guid.end());
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
