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

// A raw image cut or padded to a standard size: --cylinders and --sides.
struct RawShape {
  unsigned cylinders = 0;  // 0: as the disk has them
  unsigned sides = 0;
};

// Sets the geometry's cylinders and sides to `shape`'s: fewer leave the
// disk's further tracks out, more add places that the fill byte stands in
// for (a new side takes the first side's IDs, under the next head number).
void Reshape(RawGeometry& g, const RawShape& shape) {
  if (shape.cylinders != 0) g.cylinders = shape.cylinders;
  if (shape.sides == 0 || g.heads.empty()) return;
  while (g.heads.size() > shape.sides) {
    g.heads.pop_back();
    g.ids.pop_back();
  }
  while (g.heads.size() < shape.sides) {
    g.heads.push_back(static_cast<std::uint8_t>(g.heads.back() + 1));
    g.ids.push_back(g.ids.front());
  }
}

// Every sector with a flag that the raw image cannot show, and that lies
// in the geometry's grid, is a warning: its bytes go into the raw image as
// Teledisk read them.
void WarnFlagged(const std::string& path, const DiskImage& disk, const RawGeometry& g, Report& report) {
  for (const TrackInfo& track : disk.tracks) {
    const auto head = std::find(g.heads.begin(), g.heads.end(), track.head());
    if (track.cylinder >= g.cylinders || head == g.heads.end()) continue;
    const auto& ids = g.ids[static_cast<std::size_t>(head - g.heads.begin())];
    for (const SectorInfo& sector : track.sectors) {
      if ((sector.flags & 0x06) == 0 || !sector.has_data || sector.size_code != g.size_code) continue;
      if (!std::binary_search(ids.begin(), ids.end(), sector.id_sector)) continue;
      const char* what = (sector.flags & 0x02) != 0 ? ((sector.flags & 0x04) != 0 ? "a data CRC error and a deleted-data mark"
                                                                                  : "a data CRC error")
                                                    : "a deleted-data mark";
      report.Warn(path, DescribeTrack(track) + " sector " + std::to_string(sector.id_sector) +
                            ": written as read, though Teledisk recorded it with " + what);
    }
  }
}

Outcome Extract(const std::string& in_path, const std::string& out_path, std::optional<std::uint8_t> fill,
                const RawShape& shape, Worker& worker, Report& report) {
  DiskImage disk;
  if (const auto stop = ReadAndInspect(in_path, out_path, worker, report, disk)) return *stop;
  for (const auto& m : disk.mismatches) report.Warn(in_path, DescribeMismatch(disk, m));
  RawPlan plan = PlanRawImage(disk);
  const RawGeometry found = plan.geometry;
  Reshape(plan.geometry, shape);
  if (plan.geometry.image_size() == 0) {
    report.Complain(in_path, "no sectors with data to lay out");
    return Outcome::kFailed;
  }
  if (plan.geometry.image_size() > kMaxRawImageSize) {
    report.Complain(in_path, "the raw image would be larger than any disk (" + GeometryText(plan.geometry) + ")");
    return Outcome::kFailed;
  }
  if (plan.irregular && !fill) {
    report.Complain(in_path, "irregular disk: " + DescribeIrregularTrack(*plan.irregular) +
                                 "; give --fill BYTE to extract it anyway (" + GeometryText(plan.geometry) + ")");
    return Outcome::kFailed;
  }
  if (plan.without_data && !fill) {
    report.Complain(in_path, DescribeGridPlace(*plan.without_data) + " has no data; give --fill BYTE to fill it");
    return Outcome::kFailed;
  }
  const RawImage raw = BuildRawImage(disk, plan, fill.value_or(0));
  if (raw.filled != 0 && !fill) {
    // Only places the shape added can be empty here: the disk's own grid is regular.
    report.Complain(in_path, "the disk has " + GeometryText(found) + "; give --fill BYTE to pad it to " +
                          GeometryText(plan.geometry));
    return Outcome::kFailed;
  }
  WarnFlagged(in_path, disk, plan.geometry, report);
  const bool written = WriteOutputFile(
      out_path, [&](Stream& out) { return out.Write(raw.bytes.data(), raw.bytes.size()) == raw.bytes.size(); },
      report);
  if (!written) return Outcome::kFailed;
  // With the image on stdout, the line about it goes to stderr.
  const bool to_stderr = out_path == kStandardStream;
  report.Result(to_stderr, "%s -> %s: %s", in_path.c_str(), out_path.c_str(), GeometryText(plan.geometry).c_str());
  if (raw.filled) {
    report.Result(to_stderr, ", %zu sector%s filled with %s", raw.filled, raw.filled == 1 ? "" : "s",
                  Hex(*fill, 2).c_str());
  }
  if (raw.left_out) report.Result(to_stderr, ", %zu sector%s left out", raw.left_out, raw.left_out == 1 ? "" : "s");
  report.Result(to_stderr, "\n");
  return Outcome::kDone;
}

// A byte as 0..255: decimal digits (a leading zero is still decimal: 010 is
// ten), or 0x and hex digits.
std::optional<std::uint8_t> ParseByte(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
  }
  if (value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

void AddExtractCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("extract", "Write the sectors of images as raw images (cylinder, side, sector ID)");
  auto args = std::make_shared<std::vector<std::string>>();
  auto fill = std::make_shared<std::string>();
  auto shape = std::make_shared<RawShape>();
  auto rules = std::make_shared<OutputRules>();
  cmd->add_option("FILES", *args,
                  "IMAGE OUT: an image and the raw image to write (- is standard input or output); or "
                  "IMAGE... DIR: images and an existing directory to write each into as NAME.img")
      ->required()
      ->type_name("");
  cmd->add_flag("--force", rules->force, "Replace output files that exist (without it they are refused)");
  cmd->add_option("--fill", *fill,
                  "Extract an irregular disk too: every sector the geometry expects and the image lacks or holds "
                  "without data is written as BYTE (0..255, or hex as 0xE5)")
      ->type_name("BYTE")
      ->check(CLI::Validator(
          [](std::string& value) { return ParseByte(value) ? std::string() : "not a byte: " + value; }, ""));
  cmd->add_option("--cylinders", shape->cylinders,
                  "Cut or pad the raw image to N cylinders (e.g. 40 for a 360K disk imaged with a 41st); "
                  "padding takes --fill")
      ->type_name("N")
      ->check(CLI::Range(1, 255));
  cmd->add_option("--sides", shape->sides, "Cut or pad the raw image to N sides (1 or 2); padding takes --fill")
      ->type_name("N")
      ->check(CLI::Range(1, 2));
  cmd->footer(
      "The geometry is the one most tracks share: the most common sector size, each side's most common\n"
      "set of sector IDs, cylinders from 0 to the last one holding sectors. Without --fill a disk whose\n"
      "tracks do not all fit it, or with a sector without data, is refused naming the first such place.\n"
      "Exit status: 0 every image written, 1 one failed or was refused, 2 a usage error.");
  auto jobs = std::make_shared<unsigned>(0);
  cmd->add_option("-j,--jobs", *jobs, "Images extracted at once (default: one per hardware thread)")->type_name("N");
  cmd->callback([args, fill, shape, rules, jobs, exit_code] {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string problem;
    if (!PairOutputs(*args, ".img", *rules, pairs, problem)) throw CLI::ValidationError("extract", problem);
    const std::optional<std::uint8_t> byte = fill->empty() ? std::nullopt : ParseByte(*fill);
    *exit_code = ForEachPair(pairs, "extracted", *jobs,
                             [&](const std::string& in, const std::string& out, Worker& worker, Report& report) {
                               return Extract(in, out, byte, *shape, worker, report);
                             });
  });
}

}  // namespace td0::cli
