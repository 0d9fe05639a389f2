// td0 preview: the picture the plug-in hands a host that asks for a preview,
// written out as the BMP file it carries.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/format.h"
#include "platform/bitmap_resource.h"
#include "platform/file.h"
#include "preview/dib.h"
#include "preview/preview.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"

namespace td0::cli {

namespace {

// Returns true only if the picture was written and the report printed. A refused path throws
// instead, and main ends with the usage status. Standard output skips the checks, as there is no
// file to replace.
bool WritePreview(const std::string& path, bool force) {
  if (path != kStandardStream && platform::IdentifyFile(path.c_str())) {
    // Someone who gives an image here means to read it: a disk image is
    // never replaced by a picture, --force or not.
    if (const formats::Format* format = DiskImageFormatOf(path)) {
      throw CLI::ValidationError("preview", path + " is a disk image (" + FormatTitle(format->id) +
                                                ") and is not replaced by a picture; preview takes no image, it "
                                                "writes the picture a host is given to a new file: td0 preview OUT.bmp");
    }
    // Reached only for an existing file not recognised as a disk image, the one case in which
    // --force decides.
    if (!force) throw CLI::ValidationError("preview", path + " exists; give --force to replace it");
  }
  // The picture is decoded from the bitmap resource and built in memory before the output is
  // opened, so no output file is begun until its content and size are known.
  const std::vector<std::uint8_t> bmp =
      BuildPreviewBmp(DecodeDib(platform::FindBitmapResource(platform::kDiskIconResource)));
  Report report;
  report.PrintAsMade();
  const bool written = WriteOutputFile(
      path, [&](Stream& out) { return out.Write(bmp.data(), bmp.size()) == bmp.size(); }, report, bmp.size());
  if (written) report.Result(path == kStandardStream, "%s: preview picture, %zu bytes\n", path.c_str(), bmp.size());
  // Printed even after a failed write, so that the report's messages still come out. Keeping the
  // result in a variable matters: inside the return expression, a false `written` would skip the
  // call.
  const bool printed = report.Print();
  return written && printed;
}

}  // namespace

// CLI11 sets both values after this function has returned, so the callback holds shared pointers
// to them.
void AddPreviewCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("preview", "Write the preview picture a host is given, as a BMP file");
  auto path = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  cmd->add_option("OUT", *path, "BMP file to write (- for standard output)")->required();
  cmd->add_flag("--force", *force,
                "Replace the file if it exists (without it, it is refused); a disk image is never replaced");
  cmd->footer(
      "The picture is the same for every image (a host asking for a preview gets it without the image\n"
      "being read), so preview takes no image, and a disk image (of any format td0 reads) named as OUT\n"
      "is refused even with --force. Exit status: 0 written, 1 the file could not be written, 2 a usage\n"
      "error.");
  cmd->callback([path, force, exit_code] { *exit_code = WritePreview(*path, *force) ? kExitOk : kExitImageFailed; });
}

}  // namespace td0::cli
