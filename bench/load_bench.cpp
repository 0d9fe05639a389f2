// Loads and saves, measured beside a peer and beside the machine's limit in
// the same run: for every image, our full load and libdsk's; for every plain
// image, our load and our save, each with a memcpy of the same bytes between
// buffers already in cache and with one into a cold destination of the
// output's size. scripts/bench turns the results into ratios and checks the
// targets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/allocation_count.h"
#include "bench/images.h"
#include "container/container.h"
#include "stream/memory_stream.h"
#include "teledisk/blob_reader.h"
#include "teledisk/blob_writer.h"
#include "tests/support/disk_records.h"
#include "tests/support/temp_dir.h"
#ifdef TD0_BENCH_LIBDSK
#include "bench/libdsk_peer.h"
#endif

namespace td0::bench {

namespace {

double Count(std::size_t n) { return static_cast<double>(n); }

// What a load holds besides the host's bytes, from one counted load: the
// allocations it made and the most bytes live at once, beside the sizes of
// the expanded body and the blob.
void CountLoad(benchmark::State& state, const Image& image, LzhufDecoder& decoder) {
  AllocationScope scope;
  const ReadResult result = ReadTeledisk(image.bytes, decoder, CountingAllocator());
  const AllocationStats stats = scope.Stop();
  if (!result.ok()) {
    state.SkipWithError("the image does not load");
    return;
  }
  state.counters["allocations"] = Count(stats.allocations);
  state.counters["peak_bytes"] = Count(stats.peak_bytes);
  state.counters["image_bytes"] = Count(image.bytes.size());
  state.counters["expanded_bytes"] = Count(result.expanded_size);
  state.counters["blob_bytes"] = Count(result.blob.size());
  state.counters["tables_bytes"] = Count(sizeof(LzhufDecoder));
  state.counters["sectors"] = Count(test::ParseDiskBlob(result.blob).size());
}

// The whole load, expansion included, as the plug-in runs it: decoder tables
// of its own for every load, so that loads on several threads share nothing.
void LoadOnce(const Image& image) {
  LzhufDecoder decoder;
  ReadResult result = ReadTeledisk(image.bytes, decoder);
  benchmark::DoNotOptimize(result.blob.data());
}

void Load(benchmark::State& state, const Image& image) {
  {
    LzhufDecoder decoder;
    CountLoad(state, image, decoder);
  }
  for (auto _ : state) LoadOnce(image);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.bytes.size()));
}

#ifdef TD0_BENCH_LIBDSK
// libdsk opens images by path: the image as a file in `dir`, written once,
// outside the timing.
std::string WriteImageFile(const test::TempDir& dir, const Image& image) {
  const std::string path = dir.File(image.name + ".td0");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  return path;
}

// libdsk's full load, as often as the benchmark asks.
void LibdskLoad(benchmark::State& state, const Image& image) {
  const test::TempDir dir;
  const std::string path = WriteImageFile(dir, image);
  std::vector<unsigned char> buffer;
  const long sectors = LibdskReadEverySector(path, buffer);
  if (sectors < 0) {
    state.SkipWithError("libdsk cannot open the image");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(LibdskReadEverySector(path, buffer));
  state.counters["sectors"] = Count(static_cast<std::size_t>(sectors));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.bytes.size()));
}

// Our load and libdsk's in turn, each timed on its own, so that the VM's
// drift in speed, which moves the two benchmarks above by more than a tenth
// between runs, falls on both alike: `ours_per_libdsk` is the ratio of their
// times over the repetition.
void LoadAgainstLibdsk(benchmark::State& state, const Image& image) {
  const test::TempDir dir;
  const std::string path = WriteImageFile(dir, image);
  std::vector<unsigned char> buffer;
  if (LibdskReadEverySector(path, buffer) < 0) {
    state.SkipWithError("libdsk cannot open the image");
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    LoadOnce(image);
    const Clock::time_point middle = Clock::now();
    benchmark::DoNotOptimize(LibdskReadEverySector(path, buffer));
    theirs += Clock::now() - middle;
    ours += middle - start;
  }
  state.counters["ours_per_libdsk"] =
      theirs.count() > 0 ? static_cast<double>(ours.count()) / static_cast<double>(theirs.count()) : 0.0;
}
#endif

// The machine's limit for moving `bytes` bytes: one memcpy between two
// buffers already touched.
void Memcpy(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> from(bytes, 0x5A), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Where the cold copies write: a ring of memory several times the largest
// cache, faulted in once, each copy's destination the next stretch of it,
// so that every copy writes memory untouched for the ring's size of traffic
// since, which is none of the cache's. A fresh allocation per copy would not
// be cold: malloc hands back the block just freed, still cached, or, above
// its mmap threshold, new zero pages whose faults cost more than the copy.
class ColdRing {
 public:
  static ColdRing& Get() {
    static ColdRing ring;
    return ring;
  }

  // A destination of `bytes` bytes, after the one given before.
  std::uint8_t* Next(std::size_t bytes) {
    if (bytes > memory_.size()) return nullptr;
    if (offset_ + bytes > memory_.size()) offset_ = 0;
    std::uint8_t* destination = memory_.data() + offset_;
    offset_ += (bytes + kPage - 1) / kPage * kPage;  // no line shared with the copy before
    return destination;
  }

 private:
  static constexpr std::size_t kPage = 4096;

  ColdRing() : memory_(RingBytes(), 0) {}

  static std::size_t RingBytes() {
    std::size_t largest = 0;
    for (const auto& cache : benchmark::CPUInfo::Get().caches)
      largest = std::max(largest, static_cast<std::size_t>(cache.size));
    return std::max<std::size_t>(256u << 20, 8 * largest);
  }

  std::vector<std::uint8_t> memory_;
  std::size_t offset_ = 0;
};

// What a load or a save really competes with: `bytes` bytes copied from a
// buffer in cache, as their input is, into memory not in any cache, as new
// output is.
void ColdMemcpy(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> from(bytes, 0x5A);
  ColdRing& ring = ColdRing::Get();
  if (ring.Next(bytes) == nullptr) {
    state.SkipWithError("the copy is larger than the cold ring");
    return;
  }
  for (auto _ : state) {
    std::memcpy(ring.Next(bytes), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.counters["copied_bytes"] = Count(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The save as SaveSpectrum runs it, into a stream in memory that keeps its
// capacity from save to save, so that the writer is what is measured.
void Save(benchmark::State& state, const ByteBuffer& blob, std::size_t saved_bytes) {
  MemoryStream output;
  output.Reserve(saved_bytes);
  {
    AllocationScope scope;
    MemoryView input(blob.bytes());
    FindDiskChunk(input);
    WriteTeledisk(output, input);
    const AllocationStats stats = scope.Stop();
    state.counters["allocations"] = Count(stats.allocations);
    state.counters["peak_bytes"] = Count(stats.peak_bytes);
  }
  for (auto _ : state) {
    output.SetSize(0);
    MemoryView input(blob.bytes());
    FindDiskChunk(input);
    benchmark::DoNotOptimize(WriteTeledisk(output, input));
  }
  state.counters["saved_bytes"] = Count(saved_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * saved_bytes));
}

std::size_t SavedSize(const ByteBuffer& blob) {
  MemoryStream output;
  MemoryView input(blob.bytes());
  FindDiskChunk(input);
  WriteTeledisk(output, input);
  return output.Data().size();
}

}  // namespace

void RegisterLoadBenchmarks() {
  // The blobs the saves read outlive registration: the benchmarks run later.
  static std::vector<ByteBuffer> blobs;
  blobs.reserve(PlainImages().size());
  for (const Image& image : CompressedImages()) {
    benchmark::RegisterBenchmark(("load/" + image.name).c_str(), Load, image)->Unit(benchmark::kMicrosecond);
#ifdef TD0_BENCH_LIBDSK
    benchmark::RegisterBenchmark(("libdsk/" + image.name).c_str(), LibdskLoad, image)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("paired_load/" + image.name).c_str(), LoadAgainstLibdsk, image)
        ->Unit(benchmark::kMicrosecond);
#endif
  }
  for (const Image& image : PlainImages()) {
    ReadResult loaded = ReadTeledisk(image.bytes);
    if (!loaded.ok()) continue;
    benchmark::RegisterBenchmark(("plain_load/" + image.name).c_str(), Load, image)
        ->Unit(benchmark::kMicrosecond);
    // A load reads the image and writes the blob; pattern-coded sectors make
    // the blob up to seven times the file, so the limit is a memcpy of the larger.
    benchmark::RegisterBenchmark(("memcpy_load/" + image.name).c_str(), Memcpy,
                                 std::max(image.bytes.size(), loaded.blob.size()))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("coldcopy_load/" + image.name).c_str(), ColdMemcpy, loaded.blob.size())
        ->Unit(benchmark::kMicrosecond);
    const ByteBuffer& blob = blobs.emplace_back(std::move(loaded.blob));
    const std::size_t saved = SavedSize(blob);
    benchmark::RegisterBenchmark(("save/" + image.name).c_str(), Save, std::cref(blob), saved)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("memcpy_save/" + image.name).c_str(), Memcpy, saved)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("coldcopy_save/" + image.name).c_str(), ColdMemcpy, saved)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace td0::bench
