// Writes the seed corpora under fuzz/corpus/: small images made with the
// test image builder, one per kind of record worth mutating.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/compressed_image.h"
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

  // The inspection: comment time and lines, every flag, check values right
  // and wrong, both compressions, and a layout that breaks a raw image.
  const std::filesystem::path info = root / "info";
  HeaderFields fm = comment;
  fm.data_rate = 0x82;
  fm.dos_allocation = 1;
  ImageBuilder flags(Checks::kComputed);
  // The comment header as raw bytes: its check stays 0, a mismatch.
  flags.Header(fm).Raw({0, 0, 11, 0, 93, 10, 2, 14, 5, 9}).Raw({'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0, 0xE9, 0});
  flags.Track(7, 0, 0x80);
  std::uint8_t id = 1;
  for (const std::uint8_t f : {std::uint8_t{0x01}, std::uint8_t{0x02}, std::uint8_t{0x04}, std::uint8_t{0x40},
                               std::uint8_t{0x88}}) {
    flags.Sector(0, 0, id++, 0, f).RepeatBlock(64, 0xE5, 0xE5);
  }
  flags.Sector(0, 0, 6, 0, 0x10);
  flags.Sector(0, 0, 7, 8, 0x00);
  Write(info, "flags.td0", flags.EndMarker().Build());

  const auto two_sides = [&](std::uint8_t version) {
    HeaderFields header = comment;
    header.version = version;
    ImageBuilder disk(Checks::kComputed);
    disk.Header(header).Comment("two sides");
    for (std::uint8_t c = 0; c < 2; ++c) {
      for (std::uint8_t s = 0; s < 2; ++s) {
        disk.Track(3, c, s);
        for (const std::uint8_t r : {std::uint8_t{3}, std::uint8_t{1}, std::uint8_t{2}}) {
          disk.Sector(c, s, r, 1).RawBlock(Ramp(256, r));
        }
      }
    }
    Bytes runs = {0x01, 32, 0x00, 0xFF, 0x00, 64};
    const Bytes literal = Ramp(64);
    runs.insert(runs.end(), literal.begin(), literal.end());
    disk.Track(2, 2, 0).Sector(2, 0, 1, 0).RunsBlock(runs).Sector(2, 0, 1, 0, 0x01).RawBlock(Fill(128, 1));
    return disk.EndMarker().Build();
  };
  const Bytes checked = two_sides(21);
  Write(info, "checked.td0", checked);
  // Header 0..11, comment 12..30, first track header 31..34, its first
  // sector's header 35..40 and block 41.., the data from 44.
  Bytes damaged = checked;
  damaged[10] ^= 1;
  damaged[25] ^= 1;
  damaged[34] ^= 1;
  damaged[50] ^= 1;
  Write(info, "damaged.td0", damaged);
  Write(info, "lzhuf.td0", CompressImage(checked));
  Write(info, "lzw.td0", CompressImage(two_sides(11)));
  return 0;
}
