// The SDK's string hash against std::unordered_map<std::string, std::string>:
// setting and then looking up 100k keys of the shape the device uses (user
// names, share settings).
#include <benchmark/benchmark.h>
#include <valt/hash.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Each set and get benchmark handles all 100,000 keys per iteration, so the items processed are
// the iterations times kKeys.
constexpr int kKeys = 100000;

// Shape 0: numbered user names ("user" and up to 7 digits), whose byte sums
// crowd into few home slots. Shape 1: 12 random lower-case letters.
const std::vector<std::string>& Keys(int shape) {
  // Both key sets are built once, on the first call, and shared by every benchmark and argument
  // after that, so the keys are the same in each run.
  static const std::vector<std::string> keys[2] = {
      [] {
        std::vector<std::string> k;
        k.reserve(kKeys);
        // The largest product, 99999 * 7919 = 791,892,081, still fits an int; for example, i = 2
        // gives "user15838".
        for (int i = 0; i < kKeys; ++i) k.push_back("user" + std::to_string(i * 7919 % 1000003));
        return k;
      }(),
      [] {
        std::vector<std::string> k;
        k.reserve(kKeys);
        uint32_t state = 12345;
        for (int i = 0; i < kKeys; ++i) {
          std::string key;
          for (int j = 0; j < 12; ++j) {
            // The step wraps modulo 2^32 because state is unsigned; the letter comes from bits 16
            // and up, modulo 26, for example 'a' + 3 = 'd'.
            state = state * 1103515245 + 12345;
            key.push_back(static_cast<char>('a' + (state >> 16) % 26));
          }
          k.push_back(key);
        }
        return k;
      }(),
  };
  return keys[shape];
}

PVLIBSZHASH FilledHash(int shape) {
  PVLIBSZHASH hash = PslVLIBSzHashAlloc(0);
  // Every key gets the same value string, so the timings differ only by the keys.
  for (const std::string& key : Keys(shape)) HashSetValue(&hash, key.c_str(), "/volume1/homes");
  return hash;
}

void BM_HashSetValue(benchmark::State& state) {
  for (auto _ : state) {
    // Filling and freeing are both inside the timed loop, so each iteration pays a fresh fill and
    // the free.
    PVLIBSZHASH hash = FilledHash(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(hash);
    VLIBSzHashFree(hash);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashSetValue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapSet(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh map each iteration, destroyed at the end of the loop body, matching the hash's free.
    std::unordered_map<std::string, std::string> map;
    for (const std::string& key : Keys(static_cast<int>(state.range(0))))
      map[key] = "/volume1/homes";
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HashGetValue(benchmark::State& state) {
  // Filled once, outside the timed loop, so only the lookups are timed; the hash is freed
  // afterwards.
  PVLIBSZHASH hash = FilledHash(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& key : Keys(static_cast<int>(state.range(0))))
      benchmark::DoNotOptimize(SzVLIBSzHashGetValue(hash, key.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  VLIBSzHashFree(hash);
}
BENCHMARK(BM_HashGetValue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapGet(benchmark::State& state) {
  std::unordered_map<std::string, std::string> map;
  // Filled before timing starts, so BM_UnorderedMapGet times only find calls.
  for (const std::string& key : Keys(static_cast<int>(state.range(0)))) map[key] = "/volume1/homes";
  for (auto _ : state) {
    for (const std::string& key : Keys(static_cast<int>(state.range(0))))
      benchmark::DoNotOptimize(map.find(key));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapGet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
