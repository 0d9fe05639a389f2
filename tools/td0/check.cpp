// td0 check: reads each image of any format td0 knows and verifies every
// check value it stores (a Teledisk image's; the other formats' readers
// check theirs as they read); one line per image on stdout, the places of
// mismatches as warnings on stderr, and what was recorded about the sectors
// (CRC errors, deleted data, missing data or IDs) beside the verdict.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"

namespace td0::cli {

namespace {

Outcome Check(const std::string& path, bool strict, const formats::ReadOptions& read_options, Worker& worker,
              Report& report) {
  std::vector<std::uint8_t> image;
  std::string error;
  if (!ReadImageFile(path, image, error)) {
    report.Out("%s: failed: %s\n", path.c_str(), error.c_str());
    return Outcome::kFailed;
  }
  formats::ReadOptions options = read_options;
  options.decoder = &worker.decoder;
  options.keep_data = false;
  LoadedImage loaded;
  if (!ReadAnyImage(image, options, loaded, error)) {
    report.Out("%s: failed: %s\n", path.c_str(), error.c_str());
    return Outcome::kFailed;
  }
  std::vector<std::uint8_t>().swap(image);
  const DiskImage& disk = loaded.read.disk;
  const std::string damage = DamageText(disk);
  const RecordedCounts recorded = CountRecorded(disk);
  // What Teledisk recorded is the disk as it was read, not damage to the
  // image; only --strict counts it, and then says so.
  const bool damaged = !damage.empty() || (strict && recorded.any());
  const std::size_t lost = loaded.read.losses.size();
  std::string line = !damage.empty() ? damage
                     : damaged       ? "damaged"
                     : lost != 0     ? "lossy: " + std::to_string(lost) + (lost == 1 ? " warning" : " warnings")
                                     : "ok";
  if (recorded.any()) line += (damage.empty() && damaged ? ": " : ", ") + RecordedText(recorded);
  // A warning per place grows with the disk: written as made when printed.
  const auto held = std::make_shared<LoadedImage>(std::move(loaded));
  report.Stream([held, path, line](Report& out) {
    const DiskImage& held_disk = held->read.disk;
    for (const auto& e : held->read.losses) out.Warn(path, LossWords(e, held_disk, held->format->id, true));
    for (const auto& m : held_disk.mismatches) out.Warn(path, DescribeMismatch(held_disk, m));
    for (const std::string& w : LimitWarnings(held_disk)) out.Warn(path, w);
    if (held_disk.salvage) out.Warn(path, SalvageText(held_disk));
    out.Out("%s: %s\n", path.c_str(), line.c_str());
  });
  if (damaged) return Outcome::kDamaged;
  return lost == 0 ? Outcome::kDone : Outcome::kLossy;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("check", "Read each image of any format and verify every check value it stores");
  auto paths = std::make_shared<std::vector<std::string>>();
  auto strict = std::make_shared<bool>(false);
  auto jobs = std::make_shared<unsigned>(0);
  auto geometry = std::make_shared<std::string>();
  auto allow_lossy = std::make_shared<bool>(false);
  cmd->add_option("IMAGE", *paths, "Image files of any format td0 reads (- for standard input)")
      ->required()
      ->type_name("");
  cmd->add_flag("--strict", *strict,
                "Count sectors Teledisk recorded as unreadable, deleted, without data or ID, or with IDs of "
                "another track as damage too");
  cmd->add_option("-j,--jobs", *jobs, "Images checked at once (0, the default: one per hardware thread)")->type_name("N");
  AddGeometryOption(*cmd, *geometry);
  AddAllowLossyOption(*cmd, *allow_lossy);
  cmd->footer(
      "Prints one line per image: \"ok\", the number of mismatches (and \"cut short\", \"comment cut short\" or\n"
      "\"no end marker\" when the data end early), or \"failed:\" and why; then what Teledisk recorded:\n"
      "sectors read with CRC errors, deleted, without data or ID, IDs naming another cylinder or side.\n"
      "Each mismatch's place is a warning on stderr; with --strict an image with recorded faults says\n"
      "\"damaged\". What td0's model cannot hold of another format's file is a warning, and the line\n"
      "says \"lossy\".\n"
      "Exit status: 0 every image is whole and sound, 1 one is damaged (with --strict: has recorded\n"
      "faults), lossy (0 with --allow-lossy) or unreadable, 2 a usage error.");
  cmd->callback([paths, strict, jobs, geometry, allow_lossy, exit_code] {
    if (std::string problem; !CheckInputs(*paths, problem)) throw CLI::ValidationError("check", problem);
    formats::ReadOptions read_options;
    read_options.geometry = GeometryOption(*geometry);
    Progress progress(paths->size());
    Tally tally;
    RunBatch(
        paths->size(), WorkerCount(*jobs, paths->size()),
        [&](std::size_t i, Worker& worker, Report& report) {
          return static_cast<int>(Check((*paths)[i], *strict, read_options, worker, report));
        },
        [&](std::size_t i, int outcome, const Report& report) {
          progress.Next((*paths)[i]);
          report.Print();
          tally.Add(static_cast<Outcome>(outcome));
        });
    PrintSummary(tally, paths->size(), "ok");
    *exit_code = tally.ExitCode(*allow_lossy);
  });
}

}  // namespace td0::cli
