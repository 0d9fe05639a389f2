// td0 extract: the sectors of an image as a raw image, cylinder by cylinder,
// side by side, each track's sectors in ascending ID order.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "teledisk/model.h"
#include "teledisk/raw_image.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"

namespace td0::cli {

namespace {

// "80 cylinders, 2 sides, 16 sectors of 256 bytes (IDs 1-16): 655360 bytes".
std::string GeometryText(const RawGeometry& g) {
  std::string ids;
  const bool same = std::all_of(g.ids.begin(), g.ids.end(), [&](const auto& each) { return each == g.ids.front(); });
  if (same) {
    ids = "IDs " + IdRange(g.ids.front());
  } else {
    for (std::size_t h = 0; h < g.heads.size(); ++h) {
      ids += (h ? ", " : "IDs ") + IdRange(g.ids[h]) + " on side " + std::to_string(g.heads[h]);
    }
  }
  return std::to_string(g.cylinders) + " cylinder" + (g.cylinders == 1 ? "" : "s") + ", " +
         std::to_string(g.heads.size()) + " side" + (g.heads.size() == 1 ? "" : "s") + ", " +
         std::to_string(g.sectors_per_track()) + " sectors of " + std::to_string(g.sector_size()) + " bytes (" + ids +
         "): " + std::to_string(g.image_size()) + " bytes";
}

int Extract(const std::string& in_path, const std::string& out_path, std::optional<std::uint8_t> fill,
            LzhufDecoder& decoder) {
  std::vector<std::uint8_t> image;
  if (const int code = ReadImageForOutput(in_path, out_path, image); code != kExitOk) return code;
  const DiskImage disk = ReadDiskImage(image, decoder);
  if (!disk.loads) {
    Complain(in_path, LoadFailureText(disk.error));
    return kExitImageFailed;
  }
  for (const auto& m : disk.mismatches) Warn(in_path, DescribeMismatch(disk, m));
  const RawPlan plan = PlanRawImage(disk);
  if (plan.geometry.image_size() == 0) {
    Complain(in_path, "no sectors with data to lay out");
    return kExitImageFailed;
  }
  if (plan.geometry.image_size() > kMaxRawImageSize) {
    Complain(in_path, "the raw image would be larger than any disk (" + GeometryText(plan.geometry) + ")");
    return kExitImageFailed;
  }
  if (plan.irregular && !fill) {
    Complain(in_path, "irregular disk: " + DescribeIrregularTrack(*plan.irregular) +
                          "; give --fill BYTE to extract it anyway (" + GeometryText(plan.geometry) + ")");
    return kExitImageFailed;
  }
  if (plan.without_data && !fill) {
    Complain(in_path, DescribeGridPlace(*plan.without_data) + " has no data; give --fill BYTE to fill it");
    return kExitImageFailed;
  }
  const RawImage raw = BuildRawImage(disk, plan, fill.value_or(0));
  const bool written = WriteOutputFile(
      out_path, [&](Stream& out) { return out.Write(raw.bytes.data(), raw.bytes.size()) == raw.bytes.size(); });
  if (!written) return kExitImageFailed;
  std::printf("%s -> %s: %s", in_path.c_str(), out_path.c_str(), GeometryText(plan.geometry).c_str());
  if (raw.filled) {
    std::printf(", %zu sector%s filled with %s", raw.filled, raw.filled == 1 ? "" : "s", Hex(*fill, 2).c_str());
  }
  if (raw.left_out) std::printf(", %zu sector%s left out", raw.left_out, raw.left_out == 1 ? "" : "s");
  std::printf("\n");
  return kExitOk;
}

// A byte as 0..255, decimal or 0x hex.
std::optional<std::uint8_t> ParseByte(const std::string& text) {
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &used, 0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (used != text.size() || value > 0xFF || text.empty() || text[0] == '-') return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

void AddExtractCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("extract", "Write the sectors of images as raw images (cylinder, side, sector ID)");
  auto args = std::make_shared<std::vector<std::string>>();
  auto fill = std::make_shared<std::string>();
  cmd->add_option("FILES", *args,
                  "IMAGE OUT: an image and the raw image to write; or IMAGE... DIR: images and an existing "
                  "directory to write each into as NAME.img")
      ->required()
      ->type_name("");
  cmd->add_option("--fill", *fill,
                  "Extract an irregular disk too: every sector the geometry expects and the image lacks or holds "
                  "without data is written as BYTE (0..255, or hex as 0xE5)")
      ->type_name("BYTE")
      ->check(CLI::Validator(
          [](std::string& value) { return ParseByte(value) ? std::string() : "not a byte: " + value; }, ""));
  cmd->footer(
      "The geometry is the one most tracks share: the most common sector size, each side's most common\n"
      "set of sector IDs, cylinders from 0 to the last one holding sectors. Without --fill a disk whose\n"
      "tracks do not all fit it, or with a sector without data, is refused naming the first such place.\n"
      "Exit status: 0 every image written, 1 one failed or was refused, 2 a usage error.");
  cmd->callback([args, fill, exit_code] {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string problem;
    if (!PairOutputs(*args, ".img", pairs, problem)) throw CLI::ValidationError("extract", problem);
    const std::optional<std::uint8_t> byte = fill->empty() ? std::nullopt : ParseByte(*fill);
    LzhufDecoder decoder;
    *exit_code = ForEachPair(pairs, "extracted", [&](const std::string& in, const std::string& out) {
      return Extract(in, out, byte, decoder);
    });
  });
}

}  // namespace td0::cli
