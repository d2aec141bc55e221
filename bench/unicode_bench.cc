// The Unicode unit's hot paths, each beside a peer that does the same job
// with ICU directly: name comparison without regard to case (peer: the root
// collator at secondary strength, which ignores case itself, on the UTF-8
// texts), upper-casing (peer: ICU's UTF-8 case mapper) and conversion into a
// code page (peer: ucnv_convert from UTF-8, which opens its converters per
// call).
#include <benchmark/benchmark.h>
#include <unicode/ucasemap.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <valt/unicode.h>

namespace {

constexpr const char* kNames[] = {"Administrator",
                                  "administrator",
                                  "Stra\u00DFenbahn",
                                  "STRASSENBAHN",
                                  "\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1",
                                  "\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91"};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

void BM_CaseCmp(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VLIBUnicodeUTF8StrCaseCmp(kNames[i], kNames[(i + 1) % kNameCount]));
    i = (i + 1) % kNameCount;
  }
}
BENCHMARK(BM_CaseCmp);

void BM_PeerCollatorSecondary(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("", &status);
  ucol_setStrength(collator, UCOL_SECONDARY);
  int i = 0;
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(
        ucol_strcollUTF8(collator, kNames[i], -1, kNames[(i + 1) % kNameCount], -1, &status));
    i = (i + 1) % kNameCount;
  }
  ucol_close(collator);
}
BENCHMARK(BM_PeerCollatorSecondary);

void BM_Upper(benchmark::State& state) {
  char upper[64];
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VLIBUnicodeUTF8StrUpper(kNames[i], upper, sizeof upper));
    i = (i + 1) % kNameCount;
  }
}
BENCHMARK(BM_Upper);

void BM_PeerCaseMapUtf8(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  char upper[64];
  int i = 0;
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(
        ucasemap_utf8ToUpper(map, upper, sizeof upper, kNames[i], -1, &status));
    i = (i + 1) % kNameCount;
  }
  ucasemap_close(map);
}
BENCHMARK(BM_PeerCaseMapUtf8);

void BM_ToCodePage1252(benchmark::State& state) {
  char bytes[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(VLIBUnicodeStrUTF8ToCP(13,
                                                    "Stra\xC3\x9F"
                                                    "e-\xE2\x82\xAC",
                                                    bytes, sizeof bytes));
  }
}
BENCHMARK(BM_ToCodePage1252);

void BM_PeerUcnvConvert1252(benchmark::State& state) {
  char bytes[64];
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_convert("windows-1252", "UTF-8", bytes, sizeof bytes,
                                          "Stra\xC3\x9F"
                                          "e-\xE2\x82\xAC",
                                          -1, &status));
  }
}
BENCHMARK(BM_PeerUcnvConvert1252);

}  // namespace
