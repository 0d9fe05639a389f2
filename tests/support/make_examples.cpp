// Writes the bundled sample images under examples/, built with the test
// image builder so that the samples come from this project alone.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/image_builder.h"

using namespace td0::test;

namespace {

// A small double-sided disk: 2 cylinders, 9 sectors of 512 bytes, all three
// data encodings, a comment, and one sector without data.
Bytes Sample() {
  HeaderFields header;
  header.stepping = 0x80;
  header.sides = 2;
  ImageBuilder b;
  b.Header(header).Comment(std::string_view("td0 sample disk\0made by make_examples", 37));
  const std::string text = "This is the bundled sample of the td0 project. ";
  for (std::uint8_t cylinder = 0; cylinder < 2; ++cylinder) {
    for (std::uint8_t side = 0; side < 2; ++side) {
      b.Track(9, cylinder, side);
      for (std::uint8_t sector = 1; sector <= 9; ++sector) {
        if (cylinder == 1 && side == 1 && sector == 9) {
          b.Sector(cylinder, side, sector, 2, 0x20);  // ID found, no data
        } else if (sector % 3 == 0) {
          b.Sector(cylinder, side, sector, 2).RepeatBlock(256, 0xE5, 0xE5);
        } else if (sector % 3 == 1) {
          Bytes data;
          while (data.size() < 512) data.insert(data.end(), text.begin(), text.end());
          data.resize(512);
          b.Sector(cylinder, side, sector, 2).RawBlock(data);
        } else {
          // 250 pairs of 00 FF, then twelve literal bytes
          Bytes runs = {0x01, 250, 0x00, 0xFF, 0x00, 12};
          for (int i = 0; i < 12; ++i) runs.push_back(static_cast<std::uint8_t>('A' + i));
          b.Sector(cylinder, side, sector, 2).RunsBlock(runs);
        }
      }
    }
  }
  b.EndMarker(1, 1);
  return b.Build();
}

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "examples";
  if (!Write(dir + "/sample.td0", Sample())) {
    std::fprintf(stderr, "cannot write %s/sample.td0\n", dir.c_str());
    return 1;
  }
  return 0;
}
