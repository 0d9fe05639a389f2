// The benchmark program: the fixed benchmarks register themselves, those over
// the images are registered here once the images are made.
#include <benchmark/benchmark.h>

namespace td0::bench {
void RegisterLoadBenchmarks();
void RegisterCompressBenchmarks();
void RegisterFormatReadBenchmarks();
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  td0::bench::RegisterLoadBenchmarks();
  td0::bench::RegisterCompressBenchmarks();
  td0::bench::RegisterFormatReadBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
