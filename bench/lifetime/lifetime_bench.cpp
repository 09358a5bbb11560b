// The lifetime framework's hot paths: a lifetime object's get() once created, the process store
// with 1,000 keys, and callback_store::add filling a store of 10,000 entries.
#include "lifetime/callback_store.h"
#include "lifetime/lifetime_object.h"
#include "lifetime/process_store.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

ozm::lifetime::lifetime_object<int, 20> created_object;

void BM_LifetimeObjectGet(benchmark::State& state) {
    // Makes the object before the timed loop, so that the loop sees only calls on an object that
    // already exists. Taking the address of the result below keeps a copy of the value out of the
    // measurement.
    created_object.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(&created_object.get());
    }
}
BENCHMARK(BM_LifetimeObjectGet)->ThreadRange(1, 4);

std::vector<std::string> store_keys() {
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) {
        keys.push_back("bench.key." + std::to_string(i));
    }
    return keys;
}

const std::vector<std::string>& filled_store() {
    // The static is initialised once, on the first call, so whichever store benchmark runs first
    // fills the store and the other reuses it. Key i holds the value i, for i from 0 to 999.
    static const std::vector<std::string> keys = [] {
        auto made = store_keys();
        for (std::size_t i = 0; i < made.size(); ++i) {
            ozm::storage::process_store_set<int>(made[i], static_cast<int>(i));
        }
        return made;
    }();
    return keys;
}

void BM_ProcessStoreGet1000Keys(benchmark::State& state) {
    const auto& keys = filled_store();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ozm::storage::process_store_get<int>(keys[i]));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_ProcessStoreGet1000Keys);

void BM_ProcessStoreSet1000Keys(benchmark::State& state) {
    const auto& keys = filled_store();
    std::size_t i = 0;
    for (auto _ : state) {
        ozm::storage::process_store_set<int>(keys[i], static_cast<int>(i));  // replaces
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_ProcessStoreSet1000Keys);

// Fills a fresh store with 10,000 entries per iteration; reported per add.
void BM_CallbackStoreAdd10000(benchmark::State& state) {
    constexpr int kEntries = 10000;
    std::vector<std::uint32_t> priorities(kEntries);
    // The fixed seed gives the same priorities in each run, and they are made before timing
    // starts.
    std::mt19937 random(42);
    for (auto& p : priorities) {
        // Argument 0 spreads the entries over priorities 0 to 999, about ten to each; argument 1
        // gives them all priority 5.
        p = state.range(0) == 0 ? static_cast<std::uint32_t>(random() % 1000) : 5u;
    }
    for (auto _ : state) {
        auto store = std::make_shared<ozm::storage::callback_store>();
        std::vector<ozm::storage::callback_cookie> cookies;
        cookies.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            cookies.push_back(store->add([] {}, 0, priorities[i]));
        }
        // Teardown runs with the clock stopped. The store is reset by hand because leaving it to
        // the end of the scope would put its release after ResumeTiming, inside the measured time.
        state.PauseTiming();
        for (auto& cookie : cookies) {
            cookie.clear();  // the store goes whole; withdrawing one by one is not measured
        }
        cookies.clear();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_CallbackStoreAdd10000)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("same_priority")
    ->Unit(benchmark::kMillisecond);

}  // namespace
