/*
 * Builds the sample disk with ImageBuilder and derives the compressed sample from those same
 * bytes, so a change to SampleImage changes both example files. Checks are computed, not left at
 * 0.
 */
#include "tests/support/examples.h"

#include <string_view>

#include "tests/support/compressed_image.h"

namespace td0::test {

Bytes SampleImage() {
  HeaderFields header;
  header.stepping = 0x80;
  header.sides = 2;
  ImageBuilder b(Checks::kComputed);
  // The length is explicit because the text holds a zero byte, where a plain literal would end: 15
  // + 1 + 21 = 37.
  b.Header(header).Comment(std::string_view("td0 sample disk\0made by make_examples", 37));
  const std::string text = "This is the bundled sample of the td0 project. ";
  for (std::uint8_t cylinder = 0; cylinder < 2; ++cylinder) {
    for (std::uint8_t side = 0; side < 2; ++side) {
      b.Track(9, cylinder, side);
      for (std::uint8_t sector = 1; sector <= 9; ++sector) {
        // Must come before the % 3 tests, as sector 9 would otherwise get a repeat block.
        if (cylinder == 1 && side == 1 && sector == 9) {
          b.Sector(cylinder, side, sector, 2, 0x20);  // ID found, no data
        } else if (sector % 3 == 0) {
          b.Sector(cylinder, side, sector, 2).RepeatBlock(256, 0xE5, 0xE5);
        } else if (sector % 3 == 1) {
          Bytes data;
          while (data.size() < 512) data.insert(data.end(), text.begin(), text.end());
          // Eleven copies of the 47-byte text make 517 bytes, cut here to the sector's 512.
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

Bytes SampleCompressedImage() { return CompressImage(SampleImage()); }

std::vector<std::pair<std::string, Bytes>> ExampleFiles() {
  return {{"sample.td0", SampleImage()}, {"sample_compressed.td0", SampleCompressedImage()}};
}

}  // namespace td0::test
