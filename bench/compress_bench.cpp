// The LZSS-Huffman encoder on the realistic floppy and on every real image
// beside the project (its body, expanded first where the image is
// compressed), each beside the decoder expanding the very stream the encoder
// made, in the same run: input bytes per second both ways. The encoder is
// reused and its output's room made first, as the decoder's: neither may
// allocate.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/allocation_count.h"
#include "bench/floppy_image.h"
#include "bench/images.h"
#include "stream/memory_stream.h"
#include "teledisk/lzhuf.h"
#include "teledisk/lzhuf_encoder.h"
#include "teledisk/blob_reader.h"

namespace td0::bench {

namespace {

struct Body {
  std::string name;
  test::Bytes bytes;  // the plain body after the header
  test::Bytes stream; // the encoder's stream of it
};

test::Bytes PlainBody(const test::Bytes& image) {
  LzhufDecoder decoder;
  MemoryStream expanded;
  const auto body = ImageBody(image, decoder, expanded);
  return test::Bytes(body.begin(), body.end());
}

std::vector<Body> MakeBodies() {
  std::vector<Body> bodies;
  const test::Bytes floppy = FloppyImage(21);
  bodies.push_back({"floppy", test::Bytes(floppy.begin() + 12, floppy.end()), {}});
  for (const auto* set : {&PlainImages(), &CompressedImages()}) {
    for (const Image& image : *set) {
      if (image.name != "floppy") bodies.push_back({image.name, PlainBody(image.bytes), {}});
    }
  }
  const auto encoder = std::make_unique<LzhufEncoder>();
  for (Body& body : bodies) {
    MemoryStream stream;
    encoder->Compress(body.bytes, stream);
    body.stream = stream.Take();
  }
  return bodies;
}

const std::vector<Body>& Bodies() {
  static const std::vector<Body> bodies = MakeBodies();
  return bodies;
}

double Count(std::size_t n) { return static_cast<double>(n); }

void Compress(benchmark::State& state, const Body& body) {
  const auto encoder = std::make_unique<LzhufEncoder>();
  MemoryStream output;
  output.Reserve(body.bytes.size() + body.bytes.size() / 8 + 64);
  std::size_t allocations = 0;
  for (auto _ : state) {
    output.SetSize(0);
    const AllocationScope scope;
    benchmark::DoNotOptimize(encoder->Compress(body.bytes, output));
    allocations += scope.Stop().allocations;
  }
  if (output.Size() != body.stream.size()) state.SkipWithError("the stream differs from the first one made");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.bytes.size()));
  state.counters["allocations"] = benchmark::Counter(Count(allocations), benchmark::Counter::kAvgIterations);
  state.counters["input_bytes"] = Count(body.bytes.size());
  state.counters["output_bytes"] = Count(body.stream.size());
  state.counters["ratio"] = Count(body.bytes.size()) / Count(body.stream.size());
}

void Decompress(benchmark::State& state, const Body& body) {
  LzhufDecoder decoder;
  MemoryStream output;
  output.Reserve(body.bytes.size() + 64);
  for (auto _ : state) {
    output.SetSize(0);
    MemoryView input(body.stream);
    benchmark::DoNotOptimize(
        decoder.ExpandCompressedImage(output, input, static_cast<std::uint32_t>(body.stream.size())));
  }
  if (output.Size() != body.bytes.size()) state.SkipWithError("the stream does not expand to the body");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.bytes.size()));
}

}  // namespace

void RegisterCompressBenchmarks() {
  for (const Body& body : Bodies()) {
    benchmark::RegisterBenchmark(("compress/" + body.name).c_str(), Compress, body)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("decompress/" + body.name).c_str(), Decompress, body)->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace td0::bench
