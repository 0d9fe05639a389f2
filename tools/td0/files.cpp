#include "tools/td0/files.h"

#include "tools/td0/describe.h"

namespace td0::cli {

bool ReadDiskFiles(const std::string& path, std::vector<std::uint8_t>& image,
                   const formats::ReadOptions& options, DiskFiles& files, std::string& failure, Report& report) {
  formats::ReadOptions in_place = options;
  in_place.bytes_owner = &image;
  if (!ReadAnyImage(image, in_place, files.loaded, failure)) {
    // A Teledisk image that fails partway still holds the tracks before the
    // fault: the files are read from those, what lies past it missing.
    const bool partial = files.loaded.format != nullptr &&
                         files.loaded.format->id == formats::FormatId::kTeledisk &&
                         !files.loaded.read.disk.tracks.empty();
    if (!partial) return false;
    if (!failure.empty() && failure.back() == '.') failure.pop_back();
    report.Warn(path, failure + "; the files are read from the tracks before it");
    failure.clear();
  }
  const DiskImage& disk = files.loaded.read.disk;
  // What is wrong with the image itself comes first: a file's damage may follow from it.
  for (const auto& m : disk.mismatches) report.Warn(path, DescribeMismatch(disk, m));
  // Salvaged: the files are read from what lies before the place.
  if (disk.salvage) report.Warn(path, SalvageText(disk) + "; the files are read from what was read");
  files.view = std::make_unique<fs::SectorView>(disk);
  files.found = fs::ReadFilesystem(*files.view);
  return true;
}

}  // namespace td0::cli
