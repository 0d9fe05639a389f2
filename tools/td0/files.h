// What ls and get share: an image read through the catalogue and the
// filesystem found on its disk.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "filesystems/probe.h"
#include "filesystems/sectors.h"
#include "formats/io.h"
#include "tools/td0/batch.h"
#include "tools/td0/common.h"

namespace td0::cli {

// The disk and its filesystem; the view points into `loaded`, so the
// whole stays where it was made.
struct DiskFiles {
  LoadedImage loaded;
  std::unique_ptr<fs::SectorView> view;
  fs::Filesystem found;
  DiskFiles() = default;
  DiskFiles(const DiskFiles&) = delete;
  DiskFiles& operator=(const DiskFiles&) = delete;
};

// Reads `image` (the file `path`) as any format, warns of its check
// mismatches and looks for a filesystem on its disk. False when the image
// cannot be read, with why in `failure`; a Teledisk image that fails
// partway is read as far as it goes, with a warning. A disk without a
// known filesystem is true, found.kind kNone. The disk may take `image`'s
// bytes over (left empty) rather than copy its sectors' data.
bool ReadDiskFiles(const std::string& path, std::vector<std::uint8_t>& image,
                   const formats::ReadOptions& options, DiskFiles& files, std::string& failure, Report& report);

}  // namespace td0::cli
