// TR-DOS on any disk (filesystem_disk.h): a catalogue or "not TR-DOS"; every
// file's bytes as long as it says, never more than its sectors, its damage
// the same whether listed or read; every live file found by its name; every
// name one safe file name. Reads never leave the model (the sanitizers
// watch); the catalogue's 128 entries bound the work.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "filesystems/names.h"
#include "filesystems/probe.h"
#include "filesystems/sectors.h"
#include "filesystems/trdos.h"
#include "fuzz/filesystem_disk.h"
#include "fuzz/format_invariants.h"

namespace {

using td0::formats::Geometry;
using td0::fuzz::Require;

constexpr std::array<Geometry, 3> kLayouts = {{
    {2, 2, 16, 256, 1},
    {4, 1, 16, 256, 1},
    {1, 2, 16, 256, 0},  // IDs from 0: sector 9 is another sector
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const td0::DiskImage disk = td0::fuzz::FilesystemDisk(std::span<const std::uint8_t>(data, size), kLayouts);
  const td0::fs::SectorView view(disk);
  const td0::fs::TrdosRead read = td0::fs::ReadTrdos(view);
  if (!read.disk) return 0;
  const td0::fs::TrdosDisk& t = *read.disk;
  Require(t.files.size() <= td0::fs::kTrdosEntries);
  Require(t.sides == 1 || t.sides == 2);
  for (std::size_t i = 0; i < t.files.size(); ++i) {
    const td0::fs::TrdosFile& f = t.files[i];
    Require(f.size <= std::size_t{f.sectors} * td0::fs::kTrdosSectorSize);
    td0::fs::SectorProblems problems;
    const std::vector<std::uint8_t> bytes = td0::fs::ReadTrdosFile(view, t, f, problems);
    Require(bytes.size() == f.size);
    Require(problems.size() == f.damaged.size());
    for (std::size_t k = 0; k < problems.size(); ++k) {
      Require(problems[k].place == f.damaged[k].place);
      Require(problems[k].state != td0::fs::SectorState::kGood);
    }
    const std::string safe = td0::fs::SafeFileName(td0::fs::TrdosNameWithType(f));
    Require(!safe.empty() && safe != "." && safe != ".." && safe.find('/') == std::string::npos);
    if (f.deleted) continue;
    const auto found = td0::fs::FindTrdosFile(t, td0::fs::TrdosNameWithType(f)).found;
    Require(std::find(found.begin(), found.end(), i) != found.end());
  }
  return 0;
}
