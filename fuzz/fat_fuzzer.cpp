// FAT on any disk (filesystem_disk.h): a volume or "not FAT"; every chain
// inside the data area, never passing a cluster twice, as long as the file's
// size needs unless it is marked broken; no directory walked twice (a
// subdirectory naming its ancestor ends) nor deeper than the bound; a file's
// bytes as many as its size (within the data area), its damage the same
// whether listed or read; every name one safe file name. Reads never leave
// the model (the sanitizers watch).
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <span>

#include "filesystems/fat.h"
#include "filesystems/names.h"
#include "filesystems/sectors.h"
#include "fuzz/filesystem_disk.h"
#include "fuzz/format_invariants.h"

namespace {

using td0::formats::Geometry;
using td0::fuzz::Require;

constexpr std::array<Geometry, 4> kLayouts = {{
    {40, 2, 9, 512, 1},
    {40, 1, 8, 512, 1},
    {80, 2, 18, 512, 1},
    {77, 2, 8, 1024, 1},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const td0::DiskImage disk = td0::fuzz::FilesystemDisk(std::span<const std::uint8_t>(data, size), kLayouts);
  const td0::fs::SectorView view(disk);
  const td0::fs::FatRead read = td0::fs::ReadFat(view);
  if (!read.volume) return 0;
  const td0::fs::FatVolume& v = *read.volume;
  Require(v.fat_bits == 12 || v.fat_bits == 16);
  Require(v.free_clusters <= v.clusters);
  const std::size_t cluster_bytes = std::size_t{v.parameters.sectors_per_cluster} * v.parameters.bytes_per_sector;
  std::set<std::uint32_t> directory_clusters;
  for (const td0::fs::FatEntry& e : v.entries) {
    Require(e.depth < td0::fs::kFatMostDepth);
    std::set<std::uint32_t> seen;
    for (const std::uint32_t c : e.clusters) {
      Require(c >= 2 && c <= v.clusters + 1);
      Require(seen.insert(c).second);
    }
    if (e.directory) {
      // A directory walked has clusters no other walked one has.
      if (!e.repeats && !e.too_deep) {
        for (const std::uint32_t c : e.clusters) Require(directory_clusters.insert(c).second);
      }
      continue;
    }
    if (!e.broken) Require(e.clusters.size() == (std::size_t{e.size} + cluster_bytes - 1) / cluster_bytes);
    td0::fs::SectorProblems problems;
    const std::vector<std::uint8_t> bytes = td0::fs::ReadFatFile(view, v, e, problems);
    Require(bytes.size() == std::min<std::size_t>(e.size, std::size_t{v.clusters} * cluster_bytes));
    if (e.size <= std::size_t{v.clusters} * cluster_bytes) Require(problems == e.damaged);
    const std::string name = e.long_name.empty() ? e.short_name : e.long_name;
    const std::string safe = td0::fs::SafeFileName(name);
    Require(!safe.empty() && safe != "." && safe != ".." && safe.find('/') == std::string::npos &&
            safe.find('\\') == std::string::npos);
  }
  return 0;
}
