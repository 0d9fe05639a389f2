// td0 map: where an image's sectors are sound and where damaged, to look
// at: every track a row, every sector a cell in recorded order, as text on
// the terminal or as an SVG picture (tools/td0/disk_map.h draws both).
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "formats/format.h"
#include "platform/file.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"
#include "tools/td0/disk_map.h"

namespace td0::cli {

namespace {

// CLI11 writes the fields while parsing; CheckOutput and Map then only read them. The defaults
// stand for options not given.
struct MapOptions {
  std::string image;
  std::string out;  // empty: the text map on stdout
  std::string geometry;
  bool force = false;
  bool allow_lossy = false;
};

// The path must be longer than the ending, so ".svg" alone is refused, and this also keeps the
// iterator arithmetic below inside the string. Case is ignored: "disk.SVG" passes.
bool EndsWithSvg(const std::string& path) {
  constexpr std::string_view kSvg = ".svg";
  if (path.size() <= kSvg.size()) return false;
  // Only the path's characters are lowered, so kSvg itself must stay in lower case. The cast is
  // needed because std::tolower is undefined for negative values, which a plain char can hold.
  return std::equal(kSvg.begin(), kSvg.end(), path.end() - static_cast<std::ptrdiff_t>(kSvg.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The usage problems of OUT, found before the image is read.
void CheckOutput(const MapOptions& o) {
  // Neither the text map nor standard output replaces a file, so nothing is left to check. The
  // errors thrown further down are CLI11 parse errors, which main turns into the usage exit
  // status.
  if (o.out.empty() || o.out == kStandardStream) return;
  if (!EndsWithSvg(o.out)) {
    throw CLI::ValidationError("map", o.out + ": the map is an SVG picture; name it NAME.svg (or leave OUT out "
                                              "for the text map)");
  }
  if (!platform::IdentifyFile(o.out.c_str())) return;
  // This test comes before the one for --force, so that the option cannot get a disk image
  // replaced.
  if (const formats::Format* format = DiskImageFormatOf(o.out)) {
    throw CLI::ValidationError("map", o.out + " is a disk image (" + FormatTitle(format->id) +
                                          ") and is not replaced by a picture");
  }
  if (!o.force) throw CLI::ValidationError("map", o.out + " exists; give --force to replace it");
}

// Reads the image, reports its mismatches and losses, then draws the map as text or SVG. A damaged
// image is still drawn, since showing the damage is the purpose; only a failed read or write ends
// the work early.
Outcome Map(const MapOptions& o, Report& report) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!o.out.empty()) {
    // With an OUT, the reader is given both names and returns an exit code. A usage error must
    // stay apart from a failed read, as the two end in different exit statuses.
    if (const int code = ReadImageForOutput(o.image, o.out, bytes, report); code != kExitOk) {
      return code == kExitUsage ? Outcome::kUsage : Outcome::kFailed;
    }
  } else if (!ReadImageFile(o.image, bytes, error)) {
    report.Complain(o.image, error);
    return Outcome::kFailed;
  }
  formats::ReadOptions read_options;
  read_options.geometry = GeometryOption(o.geometry);
  // The disk keeps the file's bytes rather than a copy of its data.
  read_options.bytes_owner = &bytes;
  // `bytes` is declared before this and so destroyed after it. Keep that order, as the disk made
  // here keeps the file's bytes instead of a copy.
  LoadedImage loaded;
  if (!ReadAnyImage(bytes, read_options, loaded, error)) {
    report.Complain(o.image, error);
    return Outcome::kFailed;
  }
  const DiskImage& disk = loaded.read.disk;
  for (const auto& m : disk.mismatches) report.Warn(o.image, DescribeMismatch(disk, m));
  for (const auto& e : loaded.read.losses) report.Warn(o.image, LossWords(e, disk, loaded.format->id, true));
  const DiskMap map = BuildDiskMap(disk);
  const std::string name = o.image == kStandardStream ? "standard input" : o.image;
  if (o.out.empty()) {
    report.Out("%s", DiskMapText(map, name).c_str());
  } else {
    const std::string svg = DiskMapSvg(map, name);
    // The writer counts as successful only if the whole picture went out; a short write makes it
    // return false. The picture is complete in memory by now, so its size is known beforehand.
    const bool written = WriteOutputFile(
        o.out, [&](Stream& out) { return out.Write(svg.data(), svg.size()) == svg.size(); }, report, svg.size());
    if (!written) return Outcome::kFailed;
    report.Result(o.out == kStandardStream, "%s -> %s: damage map of %zu tracks, %zu bytes (SVG)\n", o.image.c_str(),
                  o.out.c_str(), map.rows.size(), svg.size());
  }
  // The map shows damage; the exit status says it is there, as info's does.
  if (!DamageText(disk).empty()) return Outcome::kDamaged;
  // Damage was tested first, so an image both damaged and lossy counts as damaged, and
  // --allow-lossy, which is for losses, does not hide it.
  return loaded.read.losses.empty() ? Outcome::kDone : Outcome::kLossy;
}

}  // namespace

// The options are shared with the callback, because CLI11 fills them after this function has
// returned.
void AddMapCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("map", "Draw each sector of an image of any format by its state (good, CRC error, "
                                        "deleted, no data, no ID, ...): text, or an SVG picture");
  auto o = std::make_shared<MapOptions>();
  cmd->add_option("IMAGE", o->image, "An image of any format td0 reads (- for standard input)")->required();
  // OUT is not required: left out, it keeps the empty string by which Map chooses the text form.
  cmd->add_option("OUT", o->out,
                  "The SVG picture to write (NAME.svg, - for standard output); without it the map is printed as text");
  cmd->add_flag("--force", o->force,
                "Replace OUT if it exists (without it, it is refused); a disk image is never replaced");
  AddGeometryOption(*cmd, o->geometry);
  AddAllowLossyOption(*cmd, o->allow_lossy);
  cmd->footer(
      "Every track is a row (by cylinder, then side), every sector a cell in the order the track\n"
      "recorded it, with its ID, in the colour (SVG) or letter (text) of its state; a legend counts\n"
      "each state. In the text form: . good, X CRC error (recorded, or a data check that fails),\n"
      "d deleted, _ no data (or skipped), ? no ID, o ID of another track, s salvaged (kept only as\n"
      "far as damage let it be read). Mismatches and what td0's model cannot hold of the file are\n"
      "warnings on stderr.\n"
      "Exit status: 0 the image read whole and sound (and the map written), 1 it did not load, was\n"
      "damaged or lossy (0 with --allow-lossy), or OUT could not be written, 2 a usage error.");
  cmd->callback([o, exit_code] {
    // Throws on a usage problem before any reading starts. The callback then ends without setting
    // *exit_code, and main's handler for parse errors supplies the status.
    CheckOutput(*o);
    Report report;
    // This must come before Map, which makes the messages it applies to.
    report.PrintAsMade();
    const Outcome outcome = Map(*o, report);
    report.Print();
    *exit_code = ExitCode(outcome, o->allow_lossy);
  });
}

}  // namespace td0::cli
