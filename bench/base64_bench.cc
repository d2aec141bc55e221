// The one-line Base64 encoder and decoder against OpenSSL's block functions
// (EVP_EncodeBlock, EVP_DecodeBlock) on the same inputs, in one process.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <valt/base64.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Binary without zero bytes, so that our encoder takes the whole input.
std::string Input(size_t size) {
  std::string bytes(size, '\0');
  // Each byte is 1 + (i * 131) % 255, so it lies in 1..255: i = 0 gives 1, i = 1 gives 132, i = 2
  // gives 8.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(1 + (i * 131) % 255);
  return bytes;
}

// Both decode benchmarks read this text, made by the encoder under test, so each decoder gets the
// same input.
std::string Encoded(size_t size) { return SzBase64EncodeOneLine(Input(size).data(), size); }

void BM_ValtEncode(benchmark::State& state) {
  const std::string input = Input(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(SzBase64EncodeOneLine(input.data(), static_cast<int>(input.size())));
  }
  // Encode rates count input bytes, while the decode benchmarks count encoded characters instead.
  state.SetBytesProcessed(state.iterations() * input.size());
}

void BM_OpenSslEncode(benchmark::State& state) {
  const std::string input = Input(state.range(0));
  // The buffer is allocated once, before the loop, so the timed work is the encode alone, and
  // every pass reuses it.
  std::vector<unsigned char> out(VLIB_BASE64_RESULT_SIZE);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(input.data()),
                                             static_cast<int>(input.size())));
    // Makes the writes into out count as observable, so the encode into the buffer is not dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * input.size());
}

void BM_ValtDecode(benchmark::State& state) {
  const std::string text = Encoded(state.range(0));
  std::vector<unsigned char> out(VLIB_BASE64_RESULT_SIZE);
  for (auto _ : state) {
    // Set anew to the buffer's size on each pass, so no call sees what an earlier call left in it.
    unsigned written = static_cast<unsigned>(out.size());
    benchmark::DoNotOptimize(
        Base64DecodeOneLine(text.data(), static_cast<unsigned>(text.size()), out.data(), &written));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_OpenSslDecode(benchmark::State& state) {
  const std::string text = Encoded(state.range(0));
  std::vector<unsigned char> out(VLIB_BASE64_RESULT_SIZE);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

// Each benchmark runs at 48, 512 and 1533 bytes: 48 and 1533 are multiples of three, while 512
// leaves two bytes over as a final partial group.
BENCHMARK(BM_ValtEncode)->Arg(48)->Arg(512)->Arg(1533);
BENCHMARK(BM_OpenSslEncode)->Arg(48)->Arg(512)->Arg(1533);
BENCHMARK(BM_ValtDecode)->Arg(48)->Arg(512)->Arg(1533);
BENCHMARK(BM_OpenSslDecode)->Arg(48)->Arg(512)->Arg(1533);

}  // namespace
