// td0 info: what an image holds, as a readable table.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugin/container.h"
#include "stream/byte_order.h"
#include "teledisk/reader.h"
#include "tools/td0/commands.h"

namespace td0::cli {

namespace {

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// The method and, for a compressed image, the sizes before and after.
std::string Compression(const std::vector<std::uint8_t>& image, const ReadResult& result) {
  if (image[0] == 'T') return "none";
  return std::string(image[4] >= kFirstLzhufVersion ? "LZSS-Huffman" : "LZW") + ", " +
         std::to_string(image.size() - kImageHeaderSize) + " bytes expanded to " +
         std::to_string(result.expanded_size);
}

// Prints the header and one line per track; returns false when the image fails.
bool Describe(const std::string& path) {
  std::vector<std::uint8_t> image;
  if (!ReadFile(path, image)) {
    std::fprintf(stderr, "%s: cannot read the file\n", path.c_str());
    return false;
  }
  const ReadResult result = ReadTeledisk(image);
  if (!result.ok()) {
    const char* message = LoadErrorMessage(result.error);
    std::fprintf(stderr, "%s: %s\n", path.c_str(), message ? message : "No sectors found.");
    return false;
  }
  std::printf("%s\n", path.c_str());
  std::printf("  signature    %c%c\n  compression  %s\n  version      %d.%d\n  sides        %d\n",
              image[0], image[1], Compression(image, result).c_str(), image[4] / 10, image[4] % 10, image[9]);
  std::printf("  %-8s %-4s %-7s %s\n", "cylinder", "side", "sectors", "id c/h/r size-code length");

  const std::span<const std::uint8_t> blob = result.blob;
  std::size_t at = kDiskChunkHeadSize;
  std::size_t sectors = 0, with_data = 0, data_bytes = 0, tracks = 0;
  std::string line;
  int line_cylinder = -1, line_side = -1, line_count = 0;
  auto flush = [&] {
    if (line_cylinder < 0) return;
    std::printf("  %-8d %-4d %-7d%s\n", line_cylinder, line_side, line_count, line.c_str());
    ++tracks;
  };
  while (blob[at] != kRecordTerminator) {
    const SectorRecord r = GetSectorRecordHead(blob.data() + at);
    at += kSectorRecordHeadSize + r.data_length;
    // Records of one track follow each other; a new cylinder or side starts a line.
    if (r.cylinder != line_cylinder || r.side != line_side) {
      flush();
      line.clear();
      line_cylinder = r.cylinder;
      line_side = r.side;
      line_count = 0;
    }
    char sector[48];
    std::snprintf(sector, sizeof sector, " %d/%d/%d:%d:%s", r.id_cylinder, r.id_side, r.id_sector,
                  r.size_code, r.data_length ? std::to_string(r.data_length).c_str() : "no-data");
    line += sector;
    ++line_count;
    ++sectors;
    if (r.data_length) ++with_data;
    data_bytes += r.data_length;
  }
  flush();
  std::printf("  total: %zu tracks, %zu sectors (%zu with data), %zu data bytes\n", tracks, sectors,
              with_data, data_bytes);
  return true;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("info", "Show the header, tracks and sectors of each image");
  auto paths = std::make_shared<std::vector<std::string>>();
  cmd->add_option("IMAGE", *paths, "Teledisk image files")->required();
  cmd->callback([paths, exit_code] {
    int failed = 0;
    for (const auto& path : *paths) {
      if (!Describe(path)) ++failed;
    }
    if (paths->size() > 1) {
      std::printf("%zu images, %zu read, %d failed\n", paths->size(), paths->size() - failed, failed);
    }
    *exit_code = failed ? kExitImageFailed : kExitOk;
  });
}

}  // namespace td0::cli
