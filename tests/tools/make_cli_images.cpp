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
//   nomarker.td0   regular.td0 without its end marker
//   lossy.imd      an ImageDisk whose size table gives a sector 300 bytes,
//                  which no Teledisk sector has: a loss of the read
//   trdos.td0      a TR-DOS disk of 80 cylinders and 2 sides holding files of
//                  every type, and trdos.trd and trdos.scl, the TRD and SCL
//                  of the same disk (tests/support/trdos_disk.h)
//
// and, in bounds/, inputs past the bounds every command keeps (teledisk/limits.h):
//
//   sparse.td0      a "TD" header and then 2 GiB of zeros, sparse on disk
//   many_tracks.td0 one track with a sector, then 4 Mi empty tracks (16 MiB)
//   lzw_bomb.td0    an LZW body of 24 KiB expanding past 16 MiB, all 0x20:
//                   tracks of 32 sectors without data, 6 bytes each
//   lzhuf_bomb.td0  the same as an LZSS-Huffman body
//   empty.imd       an ImageDisk of one track without sectors
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/format.h"
#include "tests/support/image_builder.h"
#include "tests/support/lzhuf_encoder.h"
#include "tests/support/lzw_encoder.h"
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

// Two sectors of 128 and 300 bytes (a size table); the second stored as one
// repeated byte.
Bytes LossyImd() {
  const std::string head = "IMD 1.18: 01/01/2000 00:00:00\r\n\x1A";
  Bytes b(head.begin(), head.end());
  const Bytes track = {5, 0, 0, 2, 0xFF, 1, 2, 128, 0, 44, 1};
  b.insert(b.end(), track.begin(), track.end());
  b.push_back(1);
  const Bytes data = Ramp(128);
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(2);
  b.push_back(0xE5);
  return b;
}

// A byte that reads as every field of a track of 32 sectors without data
// (size code 0x20, flags 0x20): a body of it alone is a disk of ever more tracks.
constexpr std::uint8_t kFiller = 0x20;

Bytes CompressedHeader(std::uint8_t version) {
  HeaderFields header;
  header.signature[0] = 't';
  header.signature[1] = 'd';
  header.version = version;
  return ImageBuilder(Checks::kComputed).Header(header).Build();
}

// Four blocks of codes each naming the entry being added, one byte longer
// each time: some 8 MB a block.
Bytes LzwBomb() {
  Bytes image = CompressedHeader(11);
  for (int block = 0; block < 4; ++block) {
    td0::test::LzwCodes codes{kFiller};
    for (std::uint16_t next = 256; codes.size() < 4096; ++next) codes.push_back(std::min<std::uint16_t>(next, 4095));
    const Bytes packed = td0::test::LzwBlock(codes);
    image.insert(image.end(), packed.begin(), packed.end());
  }
  return image;
}

// One literal, then 60-byte copies of it: 48 bytes out per byte in.
Bytes LzhufBomb() {
  td0::test::LzhufEncoder encoder;
  encoder.Put(td0::test::LzhufToken::Literal(kFiller));
  for (int i = 0; i < 300000; ++i) encoder.Put(td0::test::LzhufToken::Match(60, 0));
  Bytes image = CompressedHeader(21);
  const Bytes stream = encoder.Finish();
  image.insert(image.end(), stream.begin(), stream.end());
  return image;
}

Bytes ManyTracks() {
  ImageBuilder b(Checks::kComputed);
  b.Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Fill(128, 0xE5));
  Bytes image = b.Build();
  image.resize(image.size() + 4 * (std::size_t{4} << 20), 0);
  return image;
}

void WriteSparse(const std::filesystem::path& path) {
  const Bytes header = ImageBuilder(Checks::kComputed).Header().Build();
  Write(path, header);
  // Only the header's block is stored: the rest of the 2 GiB reads as zeros.
  std::filesystem::resize_file(path, std::uintmax_t{2} << 30);
}

void WriteBounds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  WriteSparse(dir / "sparse.td0");
  Write(dir / "many_tracks.td0", ManyTracks());
  Write(dir / "lzw_bomb.td0", LzwBomb());
  Write(dir / "lzhuf_bomb.td0", LzhufBomb());
  const std::string imd = "IMD 1.18: 01/01/2000 00:00:00\r\n\x1a";
  Bytes empty(imd.begin(), imd.end());
  empty.insert(empty.end(), {0x05, 0x00, 0x00, 0x00, 0x02});  // 250 kbps MFM, cylinder 0, head 0, no sectors
  Write(dir / "empty.imd", empty);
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
  Bytes no_marker = Disk();
  no_marker.resize(no_marker.size() - 4);
  Write(dir / "nomarker.td0", no_marker);
  Write(dir / "lossy.imd", LossyImd());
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
  WriteBounds(dir / "bounds");
  return 0;
}
