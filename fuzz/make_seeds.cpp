// Writes the seed corpora under fuzz/corpus/: small inputs made with the test
// image builder and the test compressors, one per kind of record or code
// worth mutating; for the other formats' readers, the bundled sample and a
// cylinder or two of one real image (when it is beside the project) through
// the format's writer, and files made by hand where the writer would not.
// Files named regress-* are reproducers of fixed findings and are left as
// they are.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "container/container.h"
#include "formats/edsk.h"
#include "formats/format.h"
#include "formats/hfe.h"
#include "formats/imd.h"
#include "stream/byte_order.h"
#include "teledisk/image_writer.h"
#include "teledisk/model.h"
#include "tests/support/compressed_image.h"
#include "tests/support/disk_records.h"
#include "tests/support/examples.h"
#include "tests/support/filesystem_images.h"
#include "tests/support/image_builder.h"
#include "tests/support/lzhuf_encoder.h"
#include "tests/support/lzw_encoder.h"
#include "tests/support/trdos_disk.h"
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


// The bundled sample as the model.
td0::DiskImage Sample() { return td0::ReadDiskImage(SampleImage()); }

// The cylinders of a real image below `cylinders` (read back from a Teledisk
// image of them, so that the model is whole), or none when it is absent.
std::optional<td0::DiskImage> RealCylinders(const std::string& file, unsigned cylinders) {
  const std::string dir = SharedFixtureDir();
  if (dir.empty()) {
    std::cout << "note: no real images (../shared/fixtures/td0 is absent): no seeds of " << file << "\n";
    return std::nullopt;
  }
  td0::DiskImage disk = td0::ReadDiskImage(ReadFileBytes(dir + "/" + file));
  std::erase_if(disk.tracks, [&](const td0::TrackInfo& t) { return t.cylinder >= cylinders; });
  return td0::ReadDiskImage(td0::TelediskImageBytes(disk, {}));
}

Bytes Cut(const Bytes& bytes, std::size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// One DSK track block: its head and sector list, then the stored bytes,
// padded to whole 256-byte units.
struct DskSector {
  std::uint8_t r, n, st1, st2;
  Bytes stored;
};
Bytes DskTrack(std::uint8_t cylinder, std::uint8_t side, std::uint8_t rate, std::uint8_t recording,
               std::uint8_t size_code, const std::vector<DskSector>& sectors, bool extended) {
  Bytes block(256, 0);
  const std::string info = "Track-Info\r\n";
  std::copy(info.begin(), info.end(), block.begin());
  block[0x10] = cylinder;
  block[0x11] = side;
  block[0x12] = rate;
  block[0x13] = recording;
  block[0x14] = size_code;
  block[0x15] = static_cast<std::uint8_t>(sectors.size());
  block[0x16] = 0x4E;
  block[0x17] = 0xE5;
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    std::uint8_t* e = block.data() + 0x18 + 8 * i;
    const DskSector& s = sectors[i];
    e[0] = cylinder, e[1] = side, e[2] = s.r, e[3] = s.n, e[4] = s.st1, e[5] = s.st2;
    if (extended) td0::PutLe16(e + 6, static_cast<std::uint16_t>(s.stored.size()));
    block.insert(block.end(), s.stored.begin(), s.stored.end());
  }
  block.resize((block.size() + 255) / 256 * 256, 0);
  return block;
}

Bytes DskDiskBlock(bool extended, std::uint8_t cylinders, std::uint8_t sides, const std::vector<std::size_t>& sizes) {
  Bytes block(256, 0);
  const std::string signature =
      extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
  std::copy(signature.begin(), signature.end(), block.begin());
  block[0x30] = cylinders;
  block[0x31] = sides;
  if (!extended) td0::PutLe16(block.data() + 0x32, static_cast<std::uint16_t>(sizes.front()));
  for (std::size_t i = 0; extended && i < sizes.size(); ++i) {
    block[0x34 + i] = static_cast<std::uint8_t>(sizes[i] / 256);
  }
  return block;
}

// DSK files: the sample and two real cylinders as written, a track of every
// status and stored length the reader tells apart, a standard DSK, and bad
// files.
void EdskSeeds(const std::filesystem::path& dir) {
  const Bytes sample = td0::formats::WriteEdsk(Sample()).bytes;
  Write(dir, "sample.dsk", sample);
  if (const auto real = RealCylinders("td215_norm.td0", 2)) {
    Write(dir, "td215_two_cylinders.dsk", td0::formats::WriteEdsk(*real).bytes);
  }

  // FM at 500 kbps: a CRC error, a deleted mark, no data mark, an ID CRC
  // error, stored short, three copies, stored long, a size code of 8, data
  // stored without a mark; then an unformatted place.
  const Bytes track = DskTrack(0, 0, 2, 1, 1,
                               {{1, 1, 0, 0, Ramp(256)},
                                {2, 1, 0x20, 0x20, Ramp(256, 2)},
                                {3, 1, 0, 0x40, Fill(256, 3)},
                                {4, 1, 0x01, 0x01, {}},
                                {5, 1, 0x20, 0, Fill(256, 5)},
                                {6, 2, 0, 0, Ramp(256, 6)},
                                {7, 0, 0, 0, Join({Ramp(128, 7), Ramp(128, 7), Ramp(128, 7)})},
                                {8, 0, 0, 0, Ramp(200, 8)},
                                {9, 8, 0, 0, {}},
                                {10, 1, 0x01, 0, Fill(256, 10)}},
                               true);
  Write(dir, "marks.dsk", Join({DskDiskBlock(true, 2, 1, {track.size(), 0}), track}));
  // Every sector takes 128 << the track's size code bytes, whatever its N.
  const Bytes standard = DskTrack(0, 0, 0, 0, 1, {{1, 1, 0, 0, Ramp(256)}, {2, 2, 0, 0, Ramp(256, 2)}}, false);
  Write(dir, "standard.dsk", Join({DskDiskBlock(false, 1, 1, {standard.size()}), standard}));

  Bytes signature = Cut(sample, 512);
  signature[0] = 'X';
  Write(dir, "bad_signature.dsk", signature);
  Write(dir, "cut_short.dsk", Cut(sample, 256 + 256 + 1000));
  Bytes track_signature = Join({DskDiskBlock(true, 2, 1, {track.size(), 0}), track});
  track_signature[256 + 9] = '0';
  Write(dir, "bad_track_signature.dsk", track_signature);
  // The disk block lists one place of two: the second block is unlisted.
  Bytes unlisted = Cut(sample, 256 + 2 * (sample.size() - 256) / 4);
  unlisted[0x30] = 1;
  unlisted[0x31] = 1;
  Write(dir, "unlisted_track.dsk", unlisted);
}

// HFE files: the sample and a real cylinder as written, FM and mixed FM and
// MFM disks with every mark, and bad headers.
void HfeSeeds(const std::filesystem::path& dir) {
  const Bytes sample = td0::formats::WriteHfe(Sample()).bytes;
  Write(dir, "sample.hfe", sample);
  if (const auto real = RealCylinders("td215_norm.td0", 1)) {
    Write(dir, "td215_one_cylinder.hfe", td0::formats::WriteHfe(*real).bytes);
  }

  // Single density throughout, one side: the header names FM.
  HeaderFields fm;
  fm.data_rate = 0x80;
  ImageBuilder single(Checks::kComputed);
  single.Header(fm).Track(6, 0, 0x80);
  single.Sector(0, 0, 1, 0).RawBlock(Ramp(128))
      .Sector(0, 0, 2, 0, 0x02).RawBlock(Ramp(128, 2))
      .Sector(0, 0, 3, 0, 0x04).RepeatBlock(64, 0xE5, 0xE5)
      .Sector(0, 0, 4, 0, 0x20)
      .Sector(0, 0, 5, 0, 0x40).RawBlock(Fill(128, 5))
      .Sector(0, 0, 6, 1).RawBlock(Ramp(256, 6));
  Write(dir, "fm_marks.hfe", td0::formats::WriteHfe(td0::ReadDiskImage(single.EndMarker().Build())).bytes);
  // Track 0 FM among MFM tracks: its cells doubled, its own encoding named.
  HeaderFields mixed;
  mixed.sides = 2;
  ImageBuilder both(Checks::kComputed);
  both.Header(mixed)
      .Track(2, 0, 0x80)
      .Sector(0, 0, 1, 0).RawBlock(Ramp(128))
      .Sector(0, 0, 2, 0, 0x02).RawBlock(Ramp(128, 9))
      .Track(2, 0, 1)
      .Sector(0, 1, 1, 2).RawBlock(Ramp(512))
      .Sector(0, 1, 2, 2, 0x04).RepeatBlock(256, 0x00, 0xFF);
  Write(dir, "fm_track0.hfe", td0::formats::WriteHfe(td0::ReadDiskImage(both.EndMarker().Build())).bytes);

  const Bytes head = Cut(sample, 1024);  // the header and the track list
  Bytes signature = head;
  signature[0] = 'X';
  Write(dir, "bad_signature.hfe", signature);
  Bytes version3 = head;
  const std::string v3 = "HXCHFEV3";
  std::copy(v3.begin(), v3.end(), version3.begin());
  Write(dir, "version3.hfe", version3);
  Bytes sides = head;
  sides[0x0A] = 3;
  Write(dir, "bad_sides.hfe", sides);
  Write(dir, "cut_short.hfe", Cut(sample, 1024 + 12000));
}

// Raw images, each after the byte choosing its layout (raw_fuzzer.cpp): the
// sample in its geometry, fitted, and given byte by byte; a boot sector's
// and a TR-DOS system sector's layouts; a real cylinder pair of a 360 KB
// disk; files cut inside a sector, too long, or of no geometry.
void RawSeeds(const std::filesystem::path& dir) {
  constexpr std::uint8_t kSampleGeometry = 1, kTrdosGeometry = 2, kDisk360 = 6, kFitted = 9, kGiven = 10, kOwn = 11;
  td0::formats::WriteOptions fill;
  fill.raw.fill = 0xE5;
  const Bytes sample = td0::formats::FormatOf(td0::formats::FormatId::kRaw).write(Sample(), fill).output.bytes;
  Write(dir, "sample.raw", Join({{kSampleGeometry}, sample}));
  if (const auto real = RealCylinders("td215_norm.td0", 2)) {
    const Bytes raw = td0::formats::FormatOf(td0::formats::FormatId::kRaw).write(*real, {}).output.bytes;
    Write(dir, "td215_two_cylinders.raw", Join({{kDisk360}, raw}));
  }
  Write(dir, "fitted_trdos_shape.raw", Join({{kFitted, kTrdosGeometry}, Cut(sample, 12288)}));
  Write(dir, "given.raw", Join({{kGiven, 2, 2, 9, 0x82, 0, 1}, sample}));
  Write(dir, "bad_geometry.raw", Join({{kGiven, 2, 2, 9, 0x64, 0x03, 1}, Cut(sample, 4096)}));

  // A PC boot sector for the sample's own 2 x 2 x 9 x 512.
  Bytes boot = sample;
  const Bytes bpb = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0', 0x00, 0x02, 0x02, 0x01, 0x00,
                     0x02, 0x70, 0x00, 36, 0x00, 0xFD, 0x02, 0x00, 0x09, 0x00, 0x02, 0x00};
  std::copy(bpb.begin(), bpb.end(), boot.begin());
  Write(dir, "boot_sector.raw", Join({{kOwn}, boot}));
  // TR-DOS, 40 cylinders of one side, cut after the sectors in use: track 0.
  Bytes trdos = Ramp(4096);
  trdos[0x8E1] = 0, trdos[0x8E2] = 1, trdos[0x8E3] = 0x19, trdos[0x8E7] = 0x10;
  Write(dir, "trdos.raw", Join({{kOwn}, trdos}));

  Write(dir, "cut_in_sector.raw", Join({{kSampleGeometry}, Cut(sample, sample.size() - 100)}));
  Write(dir, "too_long.raw", Join({{0}, sample}));
  Write(dir, "no_geometry.raw", Join({{kOwn}, Cut(sample, 5000)}));
}

// The load's seeds and the places where a reading of the records could
// part from the load's: ends of every kind, a header short of its
// DataCheck, a block cut off by the end of the image.
void LoadOracleSeeds(const std::filesystem::path& dir) {
  LoadSeeds(dir);
  const Bytes disk = SmallDisk(21);
  Write(dir, "cylinder_marker.td0",
        ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RepeatBlock(64, 1, 2).Raw({0, 0xFF, 0, 0}).Build());
  Write(dir, "marker_cut.td0", ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RepeatBlock(64, 1, 2).Raw({0xFF}).Build());
  Write(dir, "no_marker.td0", Bytes(disk.begin(), disk.end() - 4));
  Write(dir, "marker_only.td0", ImageBuilder().Header().EndMarker().Build());
  Write(dir, "after_marker.td0", ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RepeatBlock(64, 1, 2)
                                     .EndMarker().Track(1, 1, 0).Sector(1, 0, 1, 0).RepeatBlock(64, 3, 4).Build());
  Write(dir, "cut_at_check.td0", ImageBuilder().Header().Track(2, 0, 0).Sector(0, 0, 1, 0).RepeatBlock(64, 1, 2)
                                     .Raw({0, 0, 2, 0, 0}).Build());
  Write(dir, "cut_in_runs.td0",
        ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).Raw({0x40, 0, 2, 0, 0x80, 1, 2}).Build());
  Write(dir, "bad_block.td0", ImageBuilder().Header().Track(2, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128))
                                  .Sector(0, 0, 2, 0).RawBlock(Ramp(127)).EndMarker().Build());
  HeaderFields comment;
  comment.stepping = 0x80;
  Write(dir, "comment_cut.td0", ImageBuilder().Header(comment).CommentHeader(40).Raw({'a', 'b'}).Build());
  Write(dir, "empty_tracks.td0", ImageBuilder().Header().Track(0, 0, 0).Track(0, 1, 0).Track(1, 2, 0)
                                     .Sector(2, 0, 1, 3, 0x10).EndMarker().Build());
}

// Small TR-DOS files: a few of every type, so that a TRD cut after its
// last sector in use stays small.
std::vector<TrdosFile> SmallFiles() {
  std::vector<TrdosFile> files = EveryTypeFiles();
  std::erase_if(files, [](const TrdosFile& f) { return f.data.size() > 3 * 256; });
  return files;
}

// TRD images: TR-DOS disks cut after the sectors in use, of two disk types;
// a system sector without its mark; a disk type of another size; a part
// sector; a catalogue with a deleted file.
void TrdSeeds(const std::filesystem::path& dir) {
  const std::vector<TrdosFile> files = SmallFiles();
  const std::size_t in_use = (16 + 3 + 2 + 1 + 1 + 3) * 256;
  const Bytes disk = TrdosImage(files);
  Write(dir, "files.trd", Cut(disk, in_use));
  Write(dir, "single_sided.trd", Cut(TrdosImage(files, 0x19), in_use));
  Bytes unmarked = Cut(disk, in_use);
  unmarked[0x8E7] = 0;
  Write(dir, "unmarked.trd", unmarked);
  Bytes typed = Cut(disk, 8192);
  typed[0x8E3] = 0x17;
  Write(dir, "other_type.trd", typed);
  Write(dir, "part_sector.trd", Cut(disk, in_use - 100));
  std::vector<TrdosFile> with_deleted = files;
  with_deleted[1].name = "\x01gone";
  Write(dir, "deleted.trd", Cut(TrdosImage(with_deleted), in_use));
}

// SCL images: files of every type, one deleted, none; a sum that fails, a
// file cut inside its sectors.
void SclSeeds(const std::filesystem::path& dir) {
  const std::vector<TrdosFile> files = SmallFiles();
  Write(dir, "files.scl", SclImage(files));
  std::vector<TrdosFile> with_deleted = files;
  with_deleted[1].name = "\x01gone";
  Write(dir, "deleted.scl", SclImage(with_deleted));
  Write(dir, "empty.scl", SclImage({}));
  Bytes bad_sum = SclImage(files);
  bad_sum.back() ^= 0x01;
  Write(dir, "bad_sum.scl", bad_sum);
  Write(dir, "cut_short.scl", Cut(SclImage(files), 200));
}

}  // namespace

// Filesystems (trdos_fuzzer.cpp, fat_fuzzer.cpp), each after the byte that
// picks the layout and the damage (filesystem_disk.h): the first tracks of
// a TR-DOS disk with a file of every type; the FAT12 sample as far as its
// last cluster in use, sound, with every 5th sector recorded with a CRC
// error, with a cyclic chain and directory, and without its parameter
// block (a DOS 1.x disk).
void FilesystemSeeds(const std::filesystem::path& trdos_dir, const std::filesystem::path& fat_dir) {
  const std::vector<TrdosFileSpec> files = {
      {"hello", 'B', 40, Ramp(300, 1), std::uint16_t{10}, false}, {"screen", 'C', 16384, Ramp(2000, 3), std::nullopt, false},
      {"table", 'D', 0, Ramp(77, 5), std::nullopt, false},         {"log", '#', 0, Ramp(200, 9), std::nullopt, false},
      {"gone", 'C', 0, Ramp(10, 11), std::nullopt, true}};
  const Bytes trdos = Cut(TrdosDisk(files), 4 * 16 * 256);
  Write(trdos_dir, "every_type.trdos", Join({{0x00}, trdos}));
  Write(trdos_dir, "crc_errors.trdos", Join({{0x4C}, trdos}));
  Write(trdos_dir, "one_side.trdos", Join({{0x01}, trdos}));

  constexpr std::size_t kInUse = (12 + 11 * 2) * 512;  // clusters 2-12
  const FatSample sample = SampleFatDisk();
  Write(fat_dir, "sample.fat", Join({{0x00}, Cut(sample.disk, kInUse)}));
  Write(fat_dir, "crc_errors.fat", Join({{0x4C}, Cut(sample.disk, kInUse)}));
  Bytes cyclic = sample.disk;
  PutFat12(cyclic, 12, 9);
  PutDirEntry(cyclic, FatClusterOffset(3) + 3 * 32, "LOOP       ", 0x10, 2, 0);
  Write(fat_dir, "cyclic.fat", Join({{0x00}, Cut(cyclic, kInUse)}));
  Bytes dos1 = sample.disk;
  std::fill(dos1.begin(), dos1.begin() + 512, std::uint8_t{0xF6});
  Write(fat_dir, "dos1.fat", Join({{0x00}, Cut(dos1, kInUse)}));
}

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
  EdskSeeds(root / "edsk");
  HfeSeeds(root / "hfe");
  RawSeeds(root / "raw");
  TrdSeeds(root / "trd");
  SclSeeds(root / "scl");
  FilesystemSeeds(root / "trdos", root / "fat");
  LoadOracleSeeds(root / "load_oracle");
  return 0;
}
