// Scanning a comma-separated array with the library's formatted scan, beside a plain strtol
// loop reading the same values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "quil32_io.h"

namespace {

std::string Values(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(i * 7 % 20001 - 10000);
  return text;
}

void BM_ScanArray(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = Values(n);
  const std::string format = "%," + std::to_string(n) + "d";
  std::vector<int32_t> out(static_cast<size_t>(n));
  const uintptr_t address = reinterpret_cast<uintptr_t>(out.data());
  const uint32_t words[2] = {static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(isscanf_words(text.c_str(), format.c_str(), words, 2));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ScanArrayBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = Values(n);
  std::vector<int32_t> out(static_cast<size_t>(n));
  for (auto _ : state) {
    const char* p = text.c_str();
    for (int i = 0; i < n; ++i) {
      char* end = nullptr;
      out[static_cast<size_t>(i)] = static_cast<int32_t>(std::strtol(p, &end, 10));
      p = *end == ',' ? end + 1 : end;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_ScanArray)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanArrayBaseline)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
