// Writes the images the td0 command-line test runs on into the directory
// given, made with the test image builder:
//
//   regular.td0    2 cylinders x 2 sides x 3 sectors of 128 bytes, interleaved,
//                  and regular.raw, the raw image extract must give for it
//   irregular.td0  the same with sector 2 missing on cylinder 1 side 0
//   damaged.td0    regular.td0 with a track check and a data byte altered
//   cut.td0        regular.td0 cut inside a sector header
//   comment.td0    a comment holding quotes, a backslash, control bytes, a
//                  DOS byte and UTF-8, and sectors with every flag
//   text.td0       not an image at all
//   trdos.td0      a TR-DOS disk of 80 cylinders and 2 sides holding files of
//                  every type, and trdos.trd and trdos.scl, the TRD and SCL
//                  of the same disk (tests/support/trdos_disk.h)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/format.h"
#include "tests/support/image_builder.h"
#include "tests/support/trdos_disk.h"

using namespace td0::test;

namespace {

void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint8_t Mark(int cylinder, int side, int id) { return static_cast<std::uint8_t>(cylinder * 64 + side * 32 + id); }

// With `skip` set, that track lacks sector 2.
Bytes Disk(int skip_cylinder = -1, int skip_side = -1) {
  HeaderFields header;
  header.sides = 2;
  ImageBuilder b(Checks::kComputed);
  b.Header(header);
  for (int c = 0; c < 2; ++c) {
    for (int s = 0; s < 2; ++s) {
      const bool skip = c == skip_cylinder && s == skip_side;
      const auto cyl = static_cast<std::uint8_t>(c), side = static_cast<std::uint8_t>(s);
      b.Track(skip ? 2 : 3, cyl, side);
      for (const int id : {3, 1, 2}) {
        if (skip && id == 2) continue;
        b.Sector(cyl, side, static_cast<std::uint8_t>(id), 0).RawBlock(Fill(128, Mark(c, s, id)));
      }
    }
  }
  return b.EndMarker().Build();
}

Bytes Raw() {
  Bytes raw;
  for (int c = 0; c < 2; ++c) {
    for (int s = 0; s < 2; ++s) {
      for (int id = 1; id <= 3; ++id) raw.resize(raw.size() + 128, Mark(c, s, id));
    }
  }
  return raw;
}

Bytes Commented() {
  HeaderFields header;
  header.stepping = 0x80;
  header.data_rate = 0x82;
  // Quote, backslash, tab, a line of its own, CR LF, 01, a DOS byte (E9) and UTF-8 for U+00E9.
  const std::string text = std::string("say \"hi\"\\\tnow") + '\0' + "line two\r\n\x01" + '\xE9' + " and \xC3\xA9" + '\0';
  ImageBuilder b(Checks::kComputed);
  b.Header(header).Comment(text).Track(6, 0, 0x80);
  std::uint8_t id = 1;
  for (const std::uint8_t flags : {std::uint8_t{0x01}, std::uint8_t{0x02}, std::uint8_t{0x04}, std::uint8_t{0x40}}) {
    b.Sector(0, 0, id++, 0, flags).RepeatBlock(64, 0xE5, 0xE5);
  }
  b.Sector(0, 0, 5, 0, 0x10);
  b.Sector(0, 0, 6, 0, 0x20);
  return b.EndMarker().Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_cli_images DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  Write(dir / "regular.td0", Disk());
  Write(dir / "regular.raw", Raw());
  Write(dir / "irregular.td0", Disk(1, 0));
  Bytes damaged = Disk();
  damaged[12 + 3] ^= 0x01;    // the first track's check
  damaged[12 + 4 + 9] ^= 0x01;  // a byte of its first sector's data
  Write(dir / "damaged.td0", damaged);
  Bytes cut = Disk();
  cut.resize(12 + 4 + 3 * (6 + 3 + 128) + 4 + 3);
  Write(dir / "cut.td0", cut);
  Write(dir / "comment.td0", Commented());
  const std::string text = "not a Teledisk image\n";
  Write(dir / "text.td0", Bytes(text.begin(), text.end()));
  const Bytes trd = TrdosImage(EveryTypeFiles(), 0x16, "        ");
  const auto& formats = td0::formats::FormatOf;
  const td0::formats::ReadResult trdos = formats(td0::formats::FormatId::kTrd).read(trd, {});
  const td0::formats::WriteResult td0 = formats(td0::formats::FormatId::kTeledisk).write(trdos.disk, {});
  if (!trdos.ok() || !td0.ok()) {
    std::fprintf(stderr, "the TR-DOS disk does not make a Teledisk image\n");
    return 1;
  }
  Write(dir / "trdos.td0", td0.output.bytes);
  Write(dir / "trdos.trd", trd);
  Write(dir / "trdos.scl", SclImage(EveryTypeFiles()));
  return 0;
}
