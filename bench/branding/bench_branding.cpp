// The repeated parts of detection: the registry rows read against a path, the version walk of
// this executable, the device path conversion of the image path, and one full detection that ends
// at the version resource (nothing is published then, so every call repeats it).
#include "branding/brand_detection.h"
#include "branding/module_resource.h"

#include "paths/module_path.h"

#include <benchmark/benchmark.h>

namespace {

void BM_MatchBrandByPath(benchmark::State& state) {
    const std::wstring path = ozm::paths::GetModulePath(nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ozm::branding::MatchBrandByPath(path, ozm::branding::RegistryCandidates()));
    }
}
BENCHMARK(BM_MatchBrandByPath);

void BM_BrandFromModuleResource(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ozm::branding::BrandFromModuleResource(GetModuleHandleW(nullptr)));
    }
}
BENCHMARK(BM_BrandFromModuleResource);

void BM_GetModulePath(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ozm::paths::GetModulePath(nullptr));
    }
}
BENCHMARK(BM_GetModulePath);

void BM_GetBrandInfoByResource(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ozm::branding::GetBrandInfo(corekit));
    }
}
BENCHMARK(BM_GetBrandInfoByResource);

}  // namespace
