// Output throughput of the expansion alone, on the realistic floppy
// compressed by the test encoders, into an output whose room is made first:
// the expansion itself must allocate nothing.
#include <benchmark/benchmark.h>

#include "bench/allocation_count.h"
#include "bench/floppy_image.h"
#include "stream/memory_stream.h"
#include "teledisk/lzhuf.h"
#include "teledisk/lzw.h"
#include "tests/support/compressed_image.h"

namespace td0::bench {

namespace {

// The compressed body after the header, and the size it expands to.
struct Compressed {
  test::Bytes body;
  std::size_t expanded;
};

Compressed CompressedFloppy(std::uint8_t version) {
  const test::Bytes plain = FloppyImage(version);
  const test::Bytes image = test::CompressImage(plain);
  return {test::Bytes(image.begin() + 12, image.end()), plain.size() - 12};
}

template <typename Expand>
void Run(benchmark::State& state, const Compressed& c, Expand expand) {
  MemoryStream output;
  output.Reserve(c.expanded + 64);
  std::size_t allocations = 0;
  for (auto _ : state) {
    output.SetSize(0);
    MemoryView input(c.body);
    const AllocationScope scope;
    benchmark::DoNotOptimize(expand(output, input));
    allocations += scope.Stop().allocations;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.expanded));
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = static_cast<double>(c.expanded) / static_cast<double>(c.body.size());
}

void BM_ExpandLzhuf(benchmark::State& state) {
  static const Compressed c = CompressedFloppy(21);
  LzhufDecoder decoder;
  Run(state, c, [&](Stream& out, Stream& in) {
    return decoder.ExpandCompressedImage(out, in, static_cast<std::uint32_t>(c.body.size()));
  });
}
BENCHMARK(BM_ExpandLzhuf)->Name("expand/lzhuf")->Unit(benchmark::kMicrosecond);

void BM_ExpandLzw(benchmark::State& state) {
  static const Compressed c = CompressedFloppy(11);
  Run(state, c, [](Stream& out, Stream& in) { return ExpandLzwImage(out, in); });
}
BENCHMARK(BM_ExpandLzw)->Name("expand/lzw")->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace td0::bench
