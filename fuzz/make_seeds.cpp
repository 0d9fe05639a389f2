// Writes the seed corpora under fuzz/corpus/: small inputs made with the test
// image builder and the test compressors, one per kind of record or code
// worth mutating. Files named regress-* are reproducers of fixed findings and
// are left as they are.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "container/container.h"
#include "formats/imd.h"
#include "teledisk/model.h"
#include "tests/support/compressed_image.h"
#include "tests/support/disk_records.h"
#include "tests/support/examples.h"
#include "tests/support/image_builder.h"
#include "tests/support/lzhuf_encoder.h"
#include "tests/support/lzw_encoder.h"
#include "teledisk/blob_reader.h"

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

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

HeaderFields Version(std::uint8_t version) {
  HeaderFields h;
  h.version = version;
  return h;
}

// A disk of a few small sectors in every encoding, with a comment.
Bytes SmallDisk(std::uint8_t version) {
  HeaderFields header = Version(version);
  header.stepping = 0x80;
  header.sides = 2;
  Bytes runs = {0x01, 0x20, 0x00, 0xFF, 0x02, 0x00, 0x40};
  const Bytes text = Ramp(64, 'A');
  runs.insert(runs.end(), text.begin(), text.end());
  return ImageBuilder()
      .Header(header)
      .Comment("seed")
      .Track(3, 0, 1)
      .Sector(0, 1, 1, 1).RepeatBlock(128, 0xE5, 0xF6)
      .Sector(0, 1, 2, 0).RunsBlock(runs)
      .Sector(0, 1, 3, 0).RawBlock(Fill(128, 0x33))
      .Track(2, 1, 0)
      .Sector(1, 0, 1, 0).RawBlock(Ramp(128))
      .Sector(1, 0, 2, 2, 0x20)
      .EndMarker()
      .Build();
}

Bytes Body(const Bytes& image) { return Bytes(image.begin() + 12, image.end()); }

Bytes LoadedBlob(const Bytes& image) {
  const td0::ReadResult r = td0::ReadTeledisk(image);
  return Bytes(r.blob.begin(), r.blob.end());
}

void LoadSeeds(const std::filesystem::path& dir) {
  Write(dir, "raw.td0", ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128)).EndMarker().Build());
  // A runs block whose last run reads on past the block's end.
  HeaderFields comment;
  comment.stepping = 0x80;
  comment.sides = 2;
  Write(dir, "encodings.td0", ImageBuilder()
                                  .Header(comment)
                                  .Comment("seed")
                                  .Track(3, 0, 1)
                                  .Sector(0, 1, 1, 1).RepeatBlock(128, 0xE5, 0xF6)
                                  .Sector(0, 1, 2, 0).RunsBlock(Runs(), 129)
                                  .Sector(0, 1, 3, 0).RawBlock(Fill(128, 0x33))
                                  .EndMarker()
                                  .Build());
  Write(dir, "small_disk.td0", SmallDisk(21));
  Write(dir, "no_data.td0", ImageBuilder()
                                .Header()
                                .Track(3, 2, 0)
                                .Sector(2, 0, 1, 2, 0x20)
                                .Sector(2, 0, 2, 9, 0x00)
                                .Sector(40, 1, 100, 0, 0x40).RawBlock(Fill(128, 0x40))
                                .Track(0, 3, 0)
                                .Build());
  Write(dir, "header_only.td0", ImageBuilder().Header().Build());
  Write(dir, "lzhuf.td0", CompressImage(SmallDisk(21)));
  Write(dir, "lzw.td0", CompressImage(SmallDisk(11)));
}

void LzhufSeeds(const std::filesystem::path& dir) {
  Write(dir, "disk.bin", CompressLzhuf(Body(SmallDisk(21))));
  // Matches of every distance group, and across the ring's wrap.
  LzhufEncoder matches;
  for (const auto b : Ramp(200, 7)) matches.Put(LzhufToken::Literal(b));
  for (unsigned high = 0; high < 64; high += 5) matches.Put(LzhufToken::Match(3 + high % 58, high * 64 + 3));
  matches.Put(LzhufToken::Match(60, 4095));
  Write(dir, "matches.bin", matches.Finish());
  // One literal over and over: its code shrinks to one bit, and the tree is
  // rebuilt after 32454 symbols, in some 4 KB.
  LzhufEncoder rebuild;
  for (int i = 0; i < 33000; ++i) rebuild.Put(LzhufToken::Literal('A'));
  for (const auto b : Ramp(64)) rebuild.Put(LzhufToken::Literal(b));
  Write(dir, "rebuild.bin", rebuild.Finish());
}

void LzhufEncodeSeeds(const std::filesystem::path& dir) {
  Write(dir, "disk.bin", Body(SmallDisk(21)));
  const std::string text = "the disk is not ready; the disk is in drive A:\r\n";
  Write(dir, "text.bin", Bytes(text.begin(), text.end()));
  // Spaces first, as the reset ring holds them, and zeros, as its tail does.
  Write(dir, "spaces_zeros.bin", Join({Fill(70, 0x20), Fill(70, 0x00), Ramp(20)}));
  // A first byte with bit 7 set asks for the bytes repeated: 40 copies of a
  // ramp of 4096 reach far back and refill the encoder's buffer.
  Bytes repeated = Ramp(4096);
  repeated[0] = 0xFF;
  Write(dir, "repeated.bin", repeated);
  Write(dir, "fill.bin", Fill(3000, 0xE5));
}

void LzwSeeds(const std::filesystem::path& dir) {
  Write(dir, "disk.bin", CompressLzw(Body(SmallDisk(11))));
  // A code naming the entry being added, and an odd count ending in two bytes.
  Write(dir, "self_reference.bin", LzwBlock({'A', 256, 257, 'B', 258}));
  // A full block, so a second one follows with a fresh table.
  LzwCodes full;
  for (std::uint16_t next = 256; full.size() < 4096; ++next) full.push_back(full.empty() ? 'x' : std::min<std::uint16_t>(next, 4095));
  Write(dir, "two_blocks.bin", Join({LzwBlock(full), LzwBlock({'C', 'D', 256})}));
}

void SaveSeeds(const std::filesystem::path& dir) {
  const Bytes disk = LoadedBlob(SmallDisk(21));
  Write(dir, "disk.blob", disk);
  const Bytes preview = {'P', 'R', 'V', 'W', 4, 0, 0, 0, 'B', 'M', 0, 0};
  Write(dir, "preview_then_disk.blob", Join({preview, disk}));
  // Records as a host might leave them: out of order, duplicated, odd sizes,
  // single-density side bytes, a record without data on side 1.
  const std::vector<ParsedRecord> records = {
      {{3, 0x81, 3, 1, 2, 1, 300}, Ramp(300)},
      {{3, 0x81, 3, 1, 1, 0, 129}, Fill(129, 0x11)},
      {{0, 0, 0, 0, 1, 2, 512}, Ramp(512, 9)},
      {{0, 0, 0, 0, 1, 0, 100}, Fill(100, 0x22)},
      {{1, 1, 1, 1, 5, 2, 0}, {}},
  };
  Write(dir, "records.blob", MakeDiskBlob(records));
  // No terminator: the records end with the blob.
  Bytes open = MakeDiskBlob(std::vector{records[2]});
  open.pop_back();
  Write(dir, "no_terminator.blob", open);
}

void InfoSeeds(const std::filesystem::path& info) {
  HeaderFields comment;
  comment.stepping = 0x80;
  comment.sides = 2;
  // The model: comment time and lines, every flag, check values right
  // and wrong, both compressions, and a layout that breaks a raw image.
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
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ImageDisk files: written from Teledisk disks (every flag, maps, a size
// table, repeated bytes, FM, a comment), and made by hand where the writer
// would not: several rates, sizes the model cannot hold, and bad files.
void ImdSeeds(const std::filesystem::path& dir) {
  const auto imd = [](const Bytes& image) { return td0::formats::WriteImd(td0::ReadDiskImage(image)).bytes; };
  Write(dir, "small_disk.imd", imd(SmallDisk(21)));
  HeaderFields header;
  header.sides = 2;
  header.data_rate = 0x01;
  ImageBuilder flags(Checks::kComputed);
  flags.Header(header)
      .Track(6, 1, 1)
      .Sector(1, 1, 1, 1, 0x02).RawBlock(Ramp(256))
      .Sector(1, 1, 2, 1, 0x04).RepeatBlock(128, 0xE5, 0xE5)
      .Sector(1, 1, 3, 1, 0x06).RepeatBlock(128, 0x00, 0x00)
      .Sector(1, 1, 4, 1, 0x20)
      .Sector(9, 0, 5, 0).RawBlock(Ramp(128, 5))
      .Sector(1, 1, 6, 7).RepeatBlock(8192, 0x6C, 0x6C)
      .Track(1, 2, 0x80)
      .Sector(2, 0, 1, 0).RawBlock(Ramp(128, 1));
  Write(dir, "flags_maps_table.imd", imd(flags.EndMarker().Build()));
  const Bytes head = Text("IMD 1.18: 24/12/2026 08:30:00\r\nseed\r\n\x1A");
  Write(dir, "rates_sizes.imd", Join({head, {0, 0, 0, 1, 0xFF, 1, 0xE8, 0x03, 2, 0x11}, {3, 0, 1, 2, 0, 1, 2, 2, 0x22, 0},
                                      {5, 1, 0x40, 1, 1, 9, 0, 6, 0x33}}));
  Write(dir, "bad_mode.imd", Join({head, {6, 0, 0, 0, 0}}));
  Write(dir, "bad_type.imd", Join({head, {5, 0, 0, 1, 0, 1, 9}}));
  Write(dir, "cut_short.imd", Join({head, {5, 0, 0, 2, 2, 1, 2, 1}, Fill(100, 0x55)}));
  Write(dir, "no_head_end.imd", Text("IMD 1.18: 01/01/2000 00:00:00\r\n"));
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path root = argc > 1 ? argv[1] : "fuzz/corpus";
  LoadSeeds(root / "load");
  LzhufSeeds(root / "lzhuf");
  LzhufEncodeSeeds(root / "lzhuf_encode");
  LzwSeeds(root / "lzw");
  SaveSeeds(root / "save");
  InfoSeeds(root / "info");
  // Whatever the inspection reads, convert writes back: the same seeds.
  InfoSeeds(root / "convert");
  ImdSeeds(root / "imd");
  return 0;
}
