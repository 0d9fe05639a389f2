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

enum class Verdict { kOk, kDamaged, kFailed };

Verdict Check(const std::string& path, bool strict, const formats::ReadOptions& read_options, Worker& worker,
              Report& report) {
  std::vector<std::uint8_t> image;
  std::string error;
  if (!ReadImageFile(path, image, error)) {
    report.Out("%s: failed: %s\n", path.c_str(), error.c_str());
    return Verdict::kFailed;
  }
  formats::ReadOptions options = read_options;
  options.decoder = &worker.decoder;
  options.keep_data = false;
  LoadedImage loaded;
  if (!ReadAnyImage(image, options, loaded, error)) {
    report.Out("%s: failed: %s\n", path.c_str(), error.c_str());
    return Verdict::kFailed;
  }
  std::vector<std::uint8_t>().swap(image);
  const DiskImage& disk = loaded.read.disk;
  const std::string damage = DamageText(disk);
  const RecordedCounts recorded = CountRecorded(disk);
  std::string line = damage.empty() ? "ok" : damage;
  if (recorded.any()) line += ", " + RecordedText(recorded);
  // A warning per place grows with the disk: written as made when printed.
  const auto held = std::make_shared<LoadedImage>(std::move(loaded));
  report.Stream([held, path, line](Report& out) {
    const DiskImage& held_disk = held->read.disk;
    for (const auto& e : held->read.losses) out.Warn(path, LossWords(e, held_disk, held->format->id, true));
    for (const auto& m : held_disk.mismatches) out.Warn(path, DescribeMismatch(held_disk, m));
    for (const std::string& w : LimitWarnings(held_disk)) out.Warn(path, w);
    out.Out("%s: %s\n", path.c_str(), line.c_str());
  });
  // What Teledisk recorded is the disk as it was read, not damage to the
  // image; only --strict counts it.
  if (!damage.empty() || (strict && recorded.any())) return Verdict::kDamaged;
  return Verdict::kOk;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("check", "Read each image of any format and verify every check value it stores");
  auto paths = std::make_shared<std::vector<std::string>>();
  auto strict = std::make_shared<bool>(false);
  auto jobs = std::make_shared<unsigned>(0);
  auto geometry = std::make_shared<std::string>();
  cmd->add_option("IMAGE", *paths, "Image files of any format td0 reads (- for standard input)")
      ->required()
      ->type_name("");
  cmd->add_flag("--strict", *strict,
                "Count sectors Teledisk recorded as unreadable, deleted, without data or ID, or with IDs of "
                "another track as damage too");
  cmd->add_option("-j,--jobs", *jobs, "Images checked at once (default: one per hardware thread)")->type_name("N");
  AddGeometryOption(*cmd, *geometry);
  cmd->footer(
      "Prints one line per image: \"ok\", the number of mismatches (and \"cut short\", \"comment cut short\" or\n"
      "\"no end marker\" when the data end early), or \"failed:\" and why; then what Teledisk recorded:\n"
      "sectors read with CRC errors, deleted, without data or ID, IDs naming another cylinder or side.\n"
      "Each mismatch's place is a warning on stderr.\n"
      "Exit status: 0 every image is sound, 1 one is damaged or unreadable (or, with --strict, has\n"
      "recorded faults), 2 a usage error.");
  cmd->callback([paths, strict, jobs, geometry, exit_code] {
    if (std::string problem; !CheckInputs(*paths, problem)) throw CLI::ValidationError("check", problem);
    formats::ReadOptions read_options;
    read_options.geometry = GeometryOption(*geometry);
    Progress progress(paths->size());
    std::size_t counts[3] = {};
    RunBatch(
        paths->size(), WorkerCount(*jobs, paths->size()),
        [&](std::size_t i, Worker& worker, Report& report) {
          return static_cast<int>(Check((*paths)[i], *strict, read_options, worker, report));
        },
        [&](std::size_t i, int verdict, const Report& report) {
          progress.Next((*paths)[i]);
          report.Print();
          ++counts[verdict];
        });
    if (paths->size() > 1) {
      std::printf("%zu images: %zu ok, %zu damaged, %zu failed\n", paths->size(), counts[0], counts[1], counts[2]);
    }
    *exit_code = counts[0] == paths->size() ? kExitOk : kExitImageFailed;
  });
}

}  // namespace td0::cli
