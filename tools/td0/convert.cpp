// td0 convert: reads any image, plain or compressed, and writes it plain.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "container/container.h"
#include "stream/memory_stream.h"
#include "teledisk/reader.h"
#include "teledisk/writer.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"

namespace td0::cli {

namespace {

int Convert(const std::string& in_path, const std::string& out_path, LzhufDecoder& decoder) {
  std::vector<std::uint8_t> image;
  if (const int code = ReadImageForOutput(in_path, out_path, image); code != kExitOk) return code;
  const ReadResult result = ReadTeledisk(image, decoder);
  if (!result.ok()) {
    Complain(in_path, LoadFailureText(result.error));
    return kExitImageFailed;
  }

  MemoryView records(result.blob);
  records.SetPosition(kChunkHeadSize);
  TelediskWriter writer(records);
  if (writer.problem() != WriteProblem::kNone) {
    Complain(in_path, WriteProblemMessage(writer.problem()));
    return kExitImageFailed;
  }
  if (!WriteOutputFile(out_path, [&](Stream& out) { return writer.WriteTo(out); })) return kExitImageFailed;
  // With the image on stdout, the line about it goes to stderr.
  std::FILE* report = ReportStream(out_path);
  std::fprintf(report, "%s -> %s: %zu tracks, %zu sectors, %d side%s", in_path.c_str(), out_path.c_str(),
               writer.tracks(), writer.sectors(), writer.sides(), writer.sides() == 1 ? "" : "s");
  if (const std::size_t dropped = writer.records() - writer.sectors()) {
    std::fprintf(report, " (%zu sector%s without data or repeated, not written)", dropped, dropped == 1 ? "" : "s");
  }
  std::fprintf(report, "\n");
  return kExitOk;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("convert", "Write images (plain or compressed) as plain Teledisk images");
  auto args = std::make_shared<std::vector<std::string>>();
  auto rules = std::make_shared<OutputRules>();
  cmd->add_option("FILES", *args,
                  "IN OUT: an image and the plain image to write (never the input itself; - is standard "
                  "input or output); or IN... DIR: images and an existing directory to write each into under "
                  "its own name")
      ->required()
      ->type_name("");
  cmd->add_flag("--force", rules->force, "Replace output files that exist (without it they are refused)");
  cmd->footer(
      "Each output is written beside its place and renamed over it when complete: a failure leaves\n"
      "what was there. Exit status: 0 every image written, 1 one failed, 2 a usage error (such as OUT\n"
      "being IN, or existing without --force), found before anything is written.");
  cmd->callback([args, rules, exit_code] {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string problem;
    if (!PairOutputs(*args, nullptr, *rules, pairs, problem)) throw CLI::ValidationError("convert", problem);
    LzhufDecoder decoder;
    *exit_code = ForEachPair(pairs, "converted", [&](const std::string& in, const std::string& out) {
      return Convert(in, out, decoder);
    });
  });
}

}  // namespace td0::cli
