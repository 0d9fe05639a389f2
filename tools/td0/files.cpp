#include "tools/td0/files.h"

#include "tools/td0/describe.h"

namespace td0::cli {

bool ReadDiskFiles(const std::string& path, std::span<const std::uint8_t> image,
                   const formats::ReadOptions& options, DiskFiles& files, std::string& failure, Report& report) {
  if (!ReadAnyImage(image, options, files.loaded, failure)) return false;
  const DiskImage& disk = files.loaded.read.disk;
  // What is wrong with the image itself comes first: a file's damage may follow from it.
  for (const auto& m : disk.mismatches) report.Warn(path, DescribeMismatch(disk, m));
  files.view = std::make_unique<fs::SectorView>(disk);
  files.found = fs::ReadFilesystem(*files.view);
  return true;
}

}  // namespace td0::cli
