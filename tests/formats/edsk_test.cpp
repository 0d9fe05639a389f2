#include "formats/edsk.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "stream/byte_order.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using formats::Loss;
using formats::LossEntry;
using formats::WriteEdsk;
using test::Bytes;
using test::Fill;
using test::HeaderFields;
using test::ImageBuilder;
using test::Ramp;

std::string Digest(std::span<const std::uint8_t> data) {
  std::ostringstream s;
  s << std::hex << Crc16Via(Crc16Path::kTable, data);
  return s.str();
}

// An Extended DSK read as the format describes it, every field checked
// against the file's bounds, as one text: a line per place with its track
// block's fields and sectors ("C/H/R:N st1 st2 length #digest"); "bad: why"
// where the file breaks the format.
std::string ReadBack(const Bytes& f) {
  std::ostringstream s;
  const std::string signature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  if (f.size() < 256 || std::string(f.begin(), f.begin() + 34) != signature) return "bad: disk block";
  const unsigned cylinders = f[0x30], sides = f[0x31];
  s << "creator " << std::string(reinterpret_cast<const char*>(f.data() + 0x22)) << " cylinders " << cylinders
    << " sides " << sides << "\n";
  if (cylinders * sides > 204 || f[0x32] != 0 || f[0x33] != 0) return "bad: counts";
  std::size_t at = 256;
  for (unsigned place = 0; place < cylinders * sides; ++place) {
    const std::size_t size = std::size_t{f[0x34 + place]} * 256;
    s << "place " << place / sides << " " << place % sides << ":";
    if (size == 0) {
      s << " absent\n";
      continue;
    }
    if (f.size() - at < size) return s.str() + " bad: block past the end";
    const std::uint8_t* b = f.data() + at;
    if (std::string(b, b + 13) != std::string("Track-Info\r\n\0", 13) || b[13] || b[14] || b[15]) {
      return s.str() + " bad: track signature";
    }
    const unsigned count = b[0x15];
    if (b[0x10] != place / sides || b[0x11] != place % sides) return s.str() + " bad: track place";
    if (count > 29) return s.str() + " bad: sector count";
    s << " rate " << int(b[0x12]) << " mode " << int(b[0x13]) << " n " << int(b[0x14]) << " gap " << int(b[0x16])
      << " fill " << int(b[0x17]);
    std::size_t data = at + 256;
    for (unsigned i = 0; i < count; ++i) {
      const std::uint8_t* e = b + 0x18 + 8 * i;
      const std::size_t length = GetLe16(e + 6);
      if (data + length > at + size) return s.str() + " bad: data past the block";
      s << " " << int(e[0]) << "/" << int(e[1]) << "/" << int(e[2]) << ":" << int(e[3]) << " " << int(e[4]) << " "
        << int(e[5]) << " " << length;
      if (length) s << " #" << Digest({f.data() + data, length});
      data += length;
    }
    if (size != 256 + (data - at - 256 + 255) / 256 * 256) return s.str() + " bad: block size";
    for (std::size_t i = data; i < at + size; ++i) {
      if (f[i] != 0) return s.str() + " bad: padding";
    }
    s << "\n";
    at += size;
  }
  if (at != f.size()) s << "bad: " << f.size() - at << " bytes after the last block\n";
  return s.str();
}

// What ReadBack should give for `disk`: its tracks by place, each track's
// sectors as the format keeps them.
std::string Expected(const Inspection& disk) {
  std::ostringstream s;
  unsigned cylinders = 0, sides = 0;
  for (const TrackInfo& t : disk.tracks) {
    if (t.head() > 1) continue;
    cylinders = std::max(cylinders, t.cylinder + 1u);
    sides = std::max(sides, t.head() + 1u);
  }
  s << "creator td0 cylinders " << cylinders << " sides " << sides << "\n";
  const int rate = (disk.header.data_rate & 3) == 2 ? 2 : (disk.header.data_rate & 3) == 3 ? 0 : 1;
  for (unsigned c = 0; c < cylinders; ++c) {
    for (unsigned h = 0; h < sides; ++h) {
      s << "place " << c << " " << h << ":";
      const TrackInfo* track = nullptr;
      for (const TrackInfo& t : disk.tracks) {
        if (t.cylinder == c && unsigned(t.head()) == h && track == nullptr) track = &t;
      }
      std::vector<const SectorInfo*> kept;
      if (track != nullptr) {
        for (const SectorInfo& sector : track->sectors) {
          if ((sector.flags & 0x40) == 0) kept.push_back(&sector);
        }
      }
      int n = 2;
      if (!kept.empty()) {
        std::array<int, 256> count{};
        for (const SectorInfo* k : kept) ++count[k->size_code];
        n = int(std::max_element(count.begin(), count.end()) - count.begin());
      }
      const bool fm = (track != nullptr && track->single_density()) || disk.header.single_density();
      s << " rate " << rate << " mode " << (fm ? 1 : 2) << " n " << n << " gap 78 fill 229";
      for (const SectorInfo* k : kept) {
        const int st1 = k->has_data ? ((k->flags & 0x02) ? 0x20 : 0) : 0x01;
        const int st2 = k->has_data ? ((k->flags & 0x02) ? 0x20 : 0) | ((k->flags & 0x04) ? 0x40 : 0) : 0x01;
        s << " " << int(k->id_cylinder) << "/" << int(k->id_side) << "/" << int(k->id_sector) << ":"
          << int(k->size_code) << " " << st1 << " " << st2 << " " << (k->has_data ? disk.Data(*k).size() : 0);
        if (k->has_data) s << " #" << Digest(disk.Data(*k));
      }
      s << "\n";
    }
  }
  return s.str();
}

TEST(WriteEdsk, LaysOutTheDiskAndTrackBlocksAsTheFormatHasThem) {
  HeaderFields header;
  header.sides = 2;
  header.stepping = 0x80;
  const Bytes image = ImageBuilder(test::Checks::kComputed)
                          .Header(header)
                          .Comment("kept elsewhere")
                          .Track(3, 0, 0)
                          .Sector(0, 0, 1, 1).RawBlock(Ramp(256))
                          .Sector(0, 0, 2, 1, 0x02).RepeatBlock(128, 0x11, 0x11)
                          .Sector(0, 0, 3, 1, 0x20)
                          .Track(1, 1, 0x80)
                          .Sector(5, 1, 9, 0, 0x04).RawBlock(Ramp(128, 3))
                          .Track(0, 0, 1)
                          .EndMarker()
                          .Build();
  const formats::FormatOutput out = WriteEdsk(InspectImage(image));
  Bytes want(256, 0);
  const std::string signature = "EXTENDED CPC DSK File\r\nDisk-Info\r\ntd0";
  std::copy(signature.begin(), signature.end(), want.begin());
  want[0x30] = 2;
  want[0x31] = 2;
  want[0x34] = 3;  // cylinder 0 side 0: two 256-byte sectors
  want[0x35] = 1;  // cylinder 0 side 1: no sectors
  want[0x36] = 2;  // cylinder 1 side 0: one 128-byte sector
  want[0x37] = 1;  // cylinder 1 side 1: no track
  const auto block = [](std::uint8_t cylinder, std::uint8_t side, std::uint8_t mode, std::uint8_t n,
                        std::initializer_list<std::array<std::uint8_t, 8>> sectors) {
    Bytes b(256, 0);
    const std::string name = "Track-Info\r\n";
    std::copy(name.begin(), name.end(), b.begin());
    b[0x10] = cylinder;
    b[0x11] = side;
    b[0x12] = 1;
    b[0x13] = mode;
    b[0x14] = n;
    b[0x15] = static_cast<std::uint8_t>(sectors.size());
    b[0x16] = 0x4E;
    b[0x17] = 0xE5;
    std::size_t at = 0x18;
    for (const auto& s : sectors) {
      std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
      at += 8;
    }
    return b;
  };
  const auto append = [&](const Bytes& b) { want.insert(want.end(), b.begin(), b.end()); };
  append(block(0, 0, 2, 1, {{0, 0, 1, 1, 0, 0, 0x00, 0x01}, {0, 0, 2, 1, 0x20, 0x20, 0x00, 0x01},
                            {0, 0, 3, 1, 0x01, 0x01, 0, 0}}));
  append(Ramp(256));
  append(Fill(256, 0x11));
  append(block(0, 1, 2, 2, {}));
  append(block(1, 0, 1, 0, {{5, 1, 9, 0, 0x00, 0x40, 0x80, 0x00}}));
  append(Ramp(128, 3));
  append(Fill(128, 0));
  append(block(1, 1, 2, 2, {}));
  EXPECT_EQ(out.bytes, want) << test::HexDiff(want, out.bytes);
  EXPECT_EQ(test::LossText(out.losses), test::LossText({{Loss::kComment}, {Loss::kTrackOrder, 2}}));
  EXPECT_EQ(out.tracks, 3u);
  EXPECT_EQ(out.sectors, 4u);
}

TEST(WriteEdsk, EveryFlagAndOddIdsAsStatusBytes) {
  HeaderFields header;
  header.data_rate = 0x02;
  header.sides = 2;
  ImageBuilder b(test::Checks::kComputed);
  b.Header(header)
      .Track(8, 2, 1)
      .Sector(2, 1, 5, 1, 0x01).RawBlock(Ramp(256, 1))
      .Sector(2, 1, 5, 1, 0x02).RepeatBlock(128, 0xE5, 0xE5)
      .Sector(2, 1, 1, 1, 0x06).RawBlock(Ramp(256, 3))
      .Sector(2, 1, 9, 0, 0x10)
      .Sector(2, 1, 8, 2, 0x20)
      .Sector(7, 0, 3, 3, 0x40).RawBlock(Fill(1024, 0x00))
      .Sector(2, 1, 200, 9, 0x00)
      .Sector(0xFF, 0xFE, 0xF5, 7, 0x00).RawBlock(Ramp(16384, 5))
      .Track(1, 0, 0x80)
      .Sector(0, 0, 1, 0, 0x24);
  const Inspection disk = InspectImage(b.EndMarker().Build());
  ASSERT_TRUE(disk.loads);
  const formats::FormatOutput out = WriteEdsk(disk);
  EXPECT_EQ(ReadBack(out.bytes), Expected(disk));
  EXPECT_EQ(test::LossText(out.losses),
            test::LossText({{Loss::kDuplicateMark, 0, 0, 5},
                            {Loss::kSkippedMark, 0, 3, 9},
                            {Loss::kSectorWithoutId, 0, 5, 3},
                            {Loss::kTrackOrder, 1},
                            {Loss::kMarkWithoutData, 1, 0, 1}}));
}

TEST(WriteEdsk, WhatDoesNotFitIsLeftOutAndNamed) {
  HeaderFields header;
  header.sides = 2;
  ImageBuilder b;
  b.Header(header);
  b.Track(30, 0, 0);  // a sector past the 29th
  for (std::uint8_t r = 1; r <= 30; ++r) b.Sector(0, 0, r, 0).RawBlock(Fill(128, r));
  b.Track(4, 1, 0);  // 4 x 16384 bytes: 257 units
  for (std::uint8_t r = 1; r <= 4; ++r) b.Sector(1, 0, r, 7, 0x01).RepeatBlock(8192, r, r);
  b.Track(3, 1, 1);  // 3 x 16384 bytes: 193 units
  for (std::uint8_t r = 1; r <= 3; ++r) b.Sector(1, 1, r, 7).RepeatBlock(8192, r, r);
  b.Track(1, 1, 1).Sector(1, 1, 1, 0).RawBlock(Fill(128, 9));  // the same place again
  b.Track(1, 2, 2).Sector(2, 2, 1, 0).RawBlock(Fill(128, 9));  // head 2
  b.Track(1, 102, 0).Sector(102, 0, 1, 0).RawBlock(Fill(128, 9));  // the 205th place
  b.Track(1, 101, 1).Sector(101, 1, 1, 0).RawBlock(Fill(128, 9));  // the 204th
  const Inspection disk = InspectImage(b.EndMarker().Build());
  ASSERT_TRUE(disk.loads);
  const formats::FormatOutput out = WriteEdsk(disk);
  EXPECT_EQ(test::LossText(out.losses),
            test::LossText({{Loss::kTooManySectors, 0, formats::kWholeTrack, 29},
                            {Loss::kTrackTooLarge, 1},
                            {Loss::kTrackRepeated, 3},
                            {Loss::kTrackPlace, 4, formats::kWholeTrack, 2},
                            {Loss::kTrackPlace, 5, formats::kWholeTrack, 0},
                            {Loss::kTrackOrder, 6}}));
  const std::string text = ReadBack(out.bytes);
  EXPECT_EQ(text.find("bad"), std::string::npos) << text;
  EXPECT_NE(text.find("cylinders 102 sides 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("place 1 0: rate 1 mode 2 n 2 gap 78 fill 229\n"), std::string::npos) << text;
  EXPECT_NE(text.find("place 101 1: rate 1 mode 2 n 0 gap 78 fill 229 101/1/1:0 0 0 128"), std::string::npos);
  EXPECT_EQ(out.tracks, 3u);
}

struct Source {
  std::string name;
  Bytes image;
};

TEST(WriteEdsk, RealImagesReadBackTrackByTrack) {
  std::vector<Source> sources = {{"sample", test::ReadFileBytes(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0")}};
  if (test::SharedFixtureDir().empty()) {
    std::cout << "note: no real images (../shared/fixtures/td0 is absent); the bundled sample only\n";
  }
  for (const std::string& file : test::SharedFixtureFiles()) {
    sources.push_back({file, test::ReadFileBytes(test::SharedFixtureDir() + "/" + file)});
  }
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    const Inspection disk = InspectImage(source.image);
    ASSERT_TRUE(disk.loads);
    const formats::FormatOutput out = WriteEdsk(disk);
    EXPECT_EQ(ReadBack(out.bytes), Expected(disk));
    for (const LossEntry& e : out.losses) {
      EXPECT_TRUE(e.what == Loss::kComment || e.what == Loss::kSectorWithoutId) << test::LossText({e});
    }
  }
}

}  // namespace
}  // namespace td0
