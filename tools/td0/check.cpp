// td0 check: loads each image and verifies every check value it stores; one
// line per image on stdout, the places of mismatches as warnings on stderr.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "teledisk/model.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"

namespace td0::cli {

namespace {

enum class Verdict { kOk, kDamaged, kFailed };

Verdict Check(const std::string& path, LzhufDecoder& decoder) {
  std::vector<std::uint8_t> image;
  std::string error;
  if (!ReadImageFile(path, image, error)) {
    std::printf("%s: failed: %s\n", path.c_str(), error.c_str());
    return Verdict::kFailed;
  }
  const DiskImage disk = ReadDiskImage(image, decoder, {.keep_data = false});
  if (!disk.loads) {
    std::printf("%s: failed: %s\n", path.c_str(), LoadFailureText(disk.error).c_str());
    return Verdict::kFailed;
  }
  for (const auto& m : disk.mismatches) Warn(path, DescribeMismatch(disk, m));
  std::string problems;
  if (const std::size_t n = disk.mismatches.size()) {
    problems = std::to_string(n) + (n == 1 ? " mismatch" : " mismatches");
  }
  // Every image Teledisk or a save writes ends at a marker; without one, data were lost.
  if (disk.end == WalkEnd::kCutShort) problems += (problems.empty() ? "" : ", ") + std::string("cut short");
  if (disk.end == WalkEnd::kEndOfData) problems += (problems.empty() ? "" : ", ") + std::string("no end marker");
  std::printf("%s: %s\n", path.c_str(), problems.empty() ? "ok" : problems.c_str());
  return problems.empty() ? Verdict::kOk : Verdict::kDamaged;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("check", "Load each image and verify every check value it stores");
  auto paths = std::make_shared<std::vector<std::string>>();
  cmd->add_option("IMAGE", *paths, "Teledisk image files, plain or compressed")->required()->type_name("");
  cmd->footer(
      "Prints one line per image: \"ok\", the number of mismatches (and \"cut short\" or \"no end marker\"\n"
      "when the data end early), or \"failed:\" and why. Each mismatch's place is a warning on stderr.\n"
      "Exit status: 0 every image is sound, 1 one is damaged or unreadable, 2 a usage error.");
  cmd->callback([paths, exit_code] {
    LzhufDecoder decoder;
    Progress progress(paths->size());
    std::size_t counts[3] = {};
    for (const auto& path : *paths) {
      progress.Next(path);
      ++counts[static_cast<int>(Check(path, decoder))];
    }
    if (paths->size() > 1) {
      std::printf("%zu images: %zu ok, %zu damaged, %zu failed\n", paths->size(), counts[0], counts[1], counts[2]);
    }
    *exit_code = counts[0] == paths->size() ? kExitOk : kExitImageFailed;
  });
}

}  // namespace td0::cli
