// td0 preview: the picture the plug-in hands a host that asks for a preview,
// written out as the BMP file it carries.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap_resource.h"
#include "platform/file.h"
#include "preview/dib.h"
#include "preview/preview.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"

namespace td0::cli {

namespace {

bool WritePreview(const std::string& path, bool force) {
  if (path != kStandardStream && platform::IdentifyFile(path.c_str()) && !force) {
    throw CLI::ValidationError("preview", path + " exists; give --force to replace it");
  }
  const std::vector<std::uint8_t> bmp =
      BuildPreviewBmp(DecodeDib(platform::FindBitmapResource(platform::kDiskIconResource)));
  Report report;
  const bool written =
      WriteOutputFile(path, [&](Stream& out) { return out.Write(bmp.data(), bmp.size()) == bmp.size(); }, report);
  if (written) report.Result(path == kStandardStream, "%s: preview picture, %zu bytes\n", path.c_str(), bmp.size());
  report.Print();
  return written;
}

}  // namespace

void AddPreviewCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("preview", "Write the preview picture a host is given, as a BMP file");
  auto path = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  cmd->add_option("OUT", *path, "BMP file to write (- for standard output)")->required();
  cmd->add_flag("--force", *force, "Replace the file if it exists (without it, it is refused)");
  cmd->footer(
      "The picture is the same for every image (a host asking for a preview gets it without the image\n"
      "being read), so preview takes no image. Exit status: 0 written, 1 the file could not be written.");
  cmd->callback([path, force, exit_code] { *exit_code = WritePreview(*path, *force) ? kExitOk : kExitImageFailed; });
}

}  // namespace td0::cli
