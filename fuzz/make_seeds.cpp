// Writes the seed corpora under fuzz/corpus/: small images made with the
// test image builder, one per kind of record worth mutating.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/image_builder.h"

using namespace td0::test;

namespace {

void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Runs() {
  return {0x01, 0x20, 0x00, 0xFF, 0x00, 0x40, 'r', 'u', 'n', 's', 0x05};
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path root = argc > 1 ? argv[1] : "fuzz/corpus";
  const std::filesystem::path load = root / "load";
  HeaderFields comment;
  comment.stepping = 0x80;
  comment.sides = 2;

  Write(load, "raw.td0", ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128)).EndMarker().Build());
  Write(load, "encodings.td0", ImageBuilder()
                                   .Header(comment)
                                   .Comment("seed")
                                   .Track(3, 0, 1)
                                   .Sector(0, 1, 1, 1).RepeatBlock(128, 0xE5, 0xF6)
                                   .Sector(0, 1, 2, 0).RunsBlock(Runs(), 129)
                                   .Sector(0, 1, 3, 0).RawBlock(Fill(128, 0x33))
                                   .EndMarker()
                                   .Build());
  Write(load, "no_data.td0", ImageBuilder()
                                 .Header()
                                 .Track(3, 2, 0)
                                 .Sector(2, 0, 1, 2, 0x20)
                                 .Sector(2, 0, 2, 9, 0x00)
                                 .Sector(40, 1, 100, 0, 0x40).RawBlock(Fill(128, 0x40))
                                 .Track(0, 3, 0)
                                 .Build());
  Write(load, "header_only.td0", ImageBuilder().Header().Build());
  return 0;
}
