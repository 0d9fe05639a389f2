// Every format's reader over one disk: the realistic floppy (and, when it is
// beside the project, the real 80-cylinder cobra_devil), written once in
// each format the catalogue knows, then read back into the model by the
// format's own reader, the Teledisk one the reference. Each reports the
// bytes of its file per second; the floppy's first 20 cylinders alone are
// read too, so that scripts/bench can show a read's time grows in step
// with the file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/floppy_image.h"
#include "bench/images.h"
#include "formats/edsk.h"
#include "formats/format.h"
#include "formats/hfe.h"
#include "formats/imd.h"
#include "formats/raw.h"
#include "formats/teledisk.h"
#include "teledisk/image_writer.h"
#include "teledisk/model.h"

namespace td0::bench {

namespace {

double Count(std::size_t n) { return static_cast<double>(n); }

// One disk's file in one format, with what its reader needs beside it.
struct FormatFile {
  std::string name;  // "<format>/<disk>"
  formats::ReadResult (*read)(std::span<const std::uint8_t>, const formats::ReadOptions&);
  std::vector<std::uint8_t> bytes;
  formats::ReadOptions options;  // raw: the geometry it was written in
};

// The model written in every format. The raw image is laid out in the
// disk's own grid, places it leaves open written as E5.
void AddFiles(const std::string& disk_name, const DiskImage& disk, std::vector<FormatFile>& files) {
  files.push_back({"td0/" + disk_name, formats::ReadTeledisk, TelediskImageBytes(disk, {}), {}});
  files.push_back({"imd/" + disk_name, formats::ReadImd, formats::WriteImd(disk).bytes, {}});
  files.push_back({"dsk/" + disk_name, formats::ReadEdsk, formats::WriteEdsk(disk).bytes, {}});
  files.push_back({"hfe/" + disk_name, formats::ReadHfe, formats::WriteHfe(disk).bytes, {}});
  formats::WriteOptions fill;
  fill.raw.fill = 0xE5;
  formats::WriteResult raw = formats::FormatOf(formats::FormatId::kRaw).write(disk, fill);
  if (raw.ok() && raw.geometry) {
    const formats::RawGeometry& g = *raw.geometry;
    formats::ReadOptions options;
    options.geometry = formats::Geometry{g.cylinders, static_cast<unsigned>(g.heads.size()),
                                         static_cast<unsigned>(g.sectors_per_track()),
                                         static_cast<std::uint32_t>(g.sector_size()), g.ids.front().front()};
    files.push_back({"raw/" + disk_name, formats::ReadRaw, std::move(raw.output.bytes), options});
  }
}

// The disk's cylinders below `cylinders`, as a whole model of their own.
DiskImage FirstCylinders(DiskImage disk, unsigned cylinders) {
  std::erase_if(disk.tracks, [&](const TrackInfo& t) { return t.cylinder >= cylinders; });
  return ReadDiskImage(TelediskImageBytes(disk, {}));
}

std::vector<FormatFile> MakeFiles() {
  std::vector<FormatFile> files;
  const DiskImage floppy = ReadDiskImage(FloppyImage(21));
  AddFiles("floppy", floppy, files);
  AddFiles("floppy_quarter", FirstCylinders(floppy, 20), files);
  const auto& real = PlainImages();
  const auto cobra = std::find_if(real.begin(), real.end(), [](const Image& i) { return i.name == "cobra_devil"; });
  if (cobra != real.end()) AddFiles("cobra_devil", ReadDiskImage(cobra->bytes), files);
  return files;
}

// One read of the whole file into the model, data kept.
void Read(benchmark::State& state, const FormatFile& file) {
  const formats::ReadResult first = file.read(file.bytes, file.options);
  if (!first.ok()) {
    state.SkipWithError("the file does not read back");
    return;
  }
  for (auto _ : state) {
    formats::ReadResult r = file.read(file.bytes, file.options);
    benchmark::DoNotOptimize(r.disk.data.data());
  }
  state.counters["file_bytes"] = Count(file.bytes.size());
  state.counters["data_bytes"] = Count(first.disk.data.size());
  state.counters["sectors"] = Count(first.disk.sector_count());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
}

}  // namespace

void RegisterFormatReadBenchmarks() {
  // The files outlive registration: the benchmarks run later.
  static const std::vector<FormatFile> files = MakeFiles();
  for (const FormatFile& file : files) {
    benchmark::RegisterBenchmark(("read/" + file.name).c_str(), Read, std::cref(file))->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace td0::bench
