// td0 convert: reads any image, plain or compressed, and writes it plain.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "plugin/container.h"
#include "stream/memory_stream.h"
#include "teledisk/reader.h"
#include "teledisk/writer.h"
#include "tools/td0/commands.h"

namespace td0::cli {

namespace {

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

int Convert(const std::string& in_path, const std::string& out_path) {
  // By identity, so that a link or another spelling of the input is caught too.
  if (platform::IsSameFile(in_path.c_str(), out_path.c_str())) {
    std::fprintf(stderr, "%s: this is the input image; it is not overwritten\n", out_path.c_str());
    return kExitUsage;
  }
  std::vector<std::uint8_t> image;
  if (!ReadFile(in_path, image)) {
    std::fprintf(stderr, "%s: cannot read the file\n", in_path.c_str());
    return kExitImageFailed;
  }
  const ReadResult result = ReadTeledisk(image);
  if (!result.ok()) {
    const char* message = LoadErrorMessage(result.error);
    std::fprintf(stderr, "%s: %s\n", in_path.c_str(), message ? message : "No sectors found.");
    return kExitImageFailed;
  }

  MemoryView records(result.blob);
  records.SetPosition(kChunkHeadSize);
  TelediskWriter writer(records);
  if (writer.problem() != WriteProblem::kNone) {
    std::fprintf(stderr, "%s: %s\n", in_path.c_str(), WriteProblemMessage(writer.problem()));
    return kExitImageFailed;
  }
  const auto file = platform::OpenFileForWriting(out_path.c_str());
  if (file == nullptr || !file->Truncate()) {
    std::fprintf(stderr, "%s: cannot open the file for writing\n", out_path.c_str());
    return kExitImageFailed;
  }
  if (!writer.WriteTo(*file)) {
    std::fprintf(stderr, "%s: writing failed; the file is incomplete\n", out_path.c_str());
    return kExitImageFailed;
  }
  std::printf("%s -> %s: %zu tracks, %zu sectors, %d side%s", in_path.c_str(), out_path.c_str(), writer.tracks(),
              writer.sectors(), writer.sides(), writer.sides() == 1 ? "" : "s");
  if (const std::size_t dropped = writer.records() - writer.sectors()) {
    std::printf(" (%zu sector%s without data or repeated, not written)", dropped, dropped == 1 ? "" : "s");
  }
  std::printf("\n");
  return kExitOk;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("convert", "Write an image (plain or compressed) as a plain Teledisk image");
  auto in = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  cmd->add_option("IN", *in, "Teledisk image to read")->required();
  cmd->add_option("OUT", *out, "Plain Teledisk image to write (never the input itself)")->required();
  cmd->callback([in, out, exit_code] { *exit_code = Convert(*in, *out); });
}

}  // namespace td0::cli
