// Load, save, load again: the sectors come back as the writer keeps them, and
// a saved image saves again to the same bytes. Over generated images, their
// compressed twins and the real images beside the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <map>
#include <tuple>
#include <utility>

#include "container/container.h"
#include "stream/memory_stream.h"
#include "teledisk/crc16.h"
#include "teledisk/blob_reader.h"
#include "teledisk/blob_writer.h"
#include "tests/support/piecewise_view.h"
#include "tests/support/compressed_image.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"
#include "tests/support/image_walk.h"

namespace td0 {
namespace {

using test::Bytes;
using test::Checks;
using test::Fill;
using test::HeaderFields;
using test::ImageBuilder;
using test::PiecewiseView;
using test::ParsedRecord;
using test::Ramp;

// The sectors a save keeps: those with data, the last of each cylinder, side
// and sector number, in that order.
std::vector<ParsedRecord> AsSaved(const std::vector<ParsedRecord>& records) {
  std::map<std::tuple<int, int, int>, ParsedRecord> kept;
  for (const auto& r : records) {
    if (r.head.data_length != 0) kept[{r.head.cylinder, r.head.side & 1, r.head.id_sector}] = r;
  }
  std::vector<ParsedRecord> out;
  for (auto& [key, r] : kept) out.push_back(r);
  return out;
}

// Saves from the bytes in memory and, to the same bytes, piece by piece.
Bytes Save(std::span<const std::uint8_t> blob) {
  MemoryView input(blob);
  input.SetPosition(kChunkHeadSize);
  MemoryStream output;
  EXPECT_EQ(WriteTeledisk(output, input), WriteProblem::kNone);
  PiecewiseView piecewise(blob);
  piecewise.SetPosition(kChunkHeadSize);
  MemoryStream piecewise_output;
  EXPECT_EQ(WriteTeledisk(piecewise_output, piecewise), WriteProblem::kNone);
  EXPECT_TRUE(std::ranges::equal(piecewise_output.Data(), output.Data()));
  EXPECT_EQ(piecewise.Position(), input.Position());
  return output.Take();
}

std::vector<ParsedRecord> Load(const Bytes& image) {
  const ReadResult result = ReadTeledisk(image);
  EXPECT_TRUE(result.ok());
  bool ok = false;
  auto records = test::ParseDiskBlob(result.blob, &ok);
  EXPECT_TRUE(ok);
  return records;
}

HeaderFields TwoSides() {
  HeaderFields h;
  h.sides = 2;
  return h;
}

struct RoundTrip {
  std::string name;
  Bytes image;
};

std::vector<RoundTrip> Cases() {
  std::vector<RoundTrip> cases;
  {
    // Every size the reader takes, IDs descending, all three encodings.
    ImageBuilder b(Checks::kComputed);
    b.Header().Track(8, 0, 0);
    for (std::uint8_t code = 0; code < 8; ++code) {
      const std::size_t size = std::size_t{128} << code;
      b.Sector(0, 0, static_cast<std::uint8_t>(8 - code), code);
      if (code % 3 == 0) b.RawBlock(Ramp(size, code));
      if (code % 3 == 1) b.RepeatBlock(static_cast<std::uint16_t>(size / 2), 0x12, code);
      if (code % 3 == 2) {
        // Four literal bytes, then the pattern 6D code in runs of up to 255 pairs.
        Bytes runs = {0x00, 4, 'a', 'b', 'c', 'd'};
        for (std::size_t pairs = (size - 4) / 2; pairs > 0;) {
          const std::size_t n = std::min<std::size_t>(pairs, 255);
          runs.insert(runs.end(), {0x01, static_cast<std::uint8_t>(n), 0x6D, code});
          pairs -= n;
        }
        b.RunsBlock(runs);
      }
    }
    cases.push_back({"mixed sizes", b.EndMarker().Build()});
  }
  {
    ImageBuilder b(Checks::kComputed);
    b.Header(TwoSides()).Track(4, 5, 1);
    b.Sector(77, 0, 0, 1).RawBlock(Ramp(256, 9));
    b.Sector(200, 9, 255, 2).RawBlock(Ramp(512, 8));
    b.Sector(5, 1, 128, 0).RawBlock(Fill(128, 0));
    b.Sector(0, 0, 1, 3).RepeatBlock(512, 0xF6, 0xF6);
    cases.push_back({"odd IDs", b.EndMarker().Build()});
  }
  {
    HeaderFields header = TwoSides();
    header.stepping = 0x80;  // a comment follows
    ImageBuilder b(Checks::kComputed);
    b.Header(header).Comment("two sides");
    for (std::uint8_t cylinder = 0; cylinder < 2; ++cylinder) {
      for (std::uint8_t side = 0; side < 2; ++side) {
        b.Track(9, cylinder, side);
        for (std::uint8_t s = 1; s <= 9; ++s) {
          b.Sector(cylinder, side, s, 2);
          if (s % 2) {
            b.RawBlock(Ramp(512, static_cast<std::uint8_t>(cylinder * 20 + side * 10 + s)));
          } else {
            b.RepeatBlock(256, s, side);
          }
        }
      }
    }
    cases.push_back({"two sides with a comment", b.EndMarker(1, 1).Build()});
  }
  {
    ImageBuilder b(Checks::kComputed);
    b.Header(TwoSides()).Track(0, 0, 0).Track(6, 0, 0);
    b.Sector(0, 0, 1, 0).RawBlock(Fill(128, 1));
    b.Sector(0, 0, 2, 0).RawBlock(Fill(128, 2));
    b.Sector(0, 0, 1, 1).RawBlock(Fill(256, 3));  // a second sector 1
    b.Sector(0, 0, 3, 2, 0x20);                   // ID without data
    b.Sector(0, 0, 4, 8);                         // too large to carry data
    b.Sector(0, 0, 5, 1, 0x10);
    b.Track(2, 3, 1).Sector(3, 1, 1, 2, 0x20).Sector(3, 1, 2, 2, 0x20);
    cases.push_back({"duplicates and sectors without data", b.EndMarker().Build()});
  }
  {
    ImageBuilder b(Checks::kComputed);
    b.Header(TwoSides());
    b.Track(2, 0, 0x80).Sector(0, 0, 2, 0).RawBlock(Ramp(128, 1)).Sector(0, 0, 1, 0).RawBlock(Ramp(128, 2));
    b.Track(1, 0, 0x81).Sector(0, 1, 1, 0).RawBlock(Ramp(128, 3));
    b.Track(1, 1, 0).Sector(1, 0, 1, 2).RawBlock(Ramp(512, 4));
    cases.push_back({"single-density tracks", b.EndMarker().Build()});
  }
  {
    ImageBuilder b(Checks::kComputed);
    b.Header(TwoSides());
    b.Track(1, 254, 1).Sector(254, 1, 1, 1).RawBlock(Ramp(256, 1));
    b.Track(1, 254, 0).Sector(254, 0, 1, 1).RawBlock(Ramp(256, 2));
    b.Track(1, 0, 1).Sector(0, 1, 1, 1).RawBlock(Ramp(256, 3));
    b.Track(1, 100, 0).Sector(100, 0, 1, 1).RawBlock(Ramp(256, 4));
    b.Track(1, 0, 0).Sector(0, 0, 1, 1).RawBlock(Ramp(256, 5));
    // No end marker: the data simply end.
    cases.push_back({"tracks out of order up to cylinder 254", b.Build()});
  }
  return cases;
}

// The generated images, a compressed twin of each coding, and every real image.
std::vector<RoundTrip> Sources() {
  std::vector<RoundTrip> sources = Cases();
  for (const std::uint8_t version : {std::uint8_t{21}, std::uint8_t{11}}) {
    Bytes plain = sources[2].image;
    plain[4] = version;
    sources.push_back({sources[2].name + ", compressed at version " + std::to_string(version),
                       test::CompressImage(plain)});
  }
  for (test::NamedImage& real : test::RealImages()) sources.push_back({std::move(real.name), std::move(real.image)});
  return sources;
}

// Whether any sector a save keeps lies on side 1, which sets Sides to 2.
std::uint8_t SidesOf(const std::vector<ParsedRecord>& kept) {
  return std::any_of(kept.begin(), kept.end(), [](const ParsedRecord& r) { return (r.head.side & 1) != 0; }) ? 2 : 1;
}

TEST(RoundTrip, LoadSaveLoadKeepsTheSectorsSortedWithoutDuplicates) {
  // The generated images carry the checks Teledisk computes, as saved ones do.
  for (const RoundTrip& c : Cases()) {
    EXPECT_EQ(test::CheckMismatches(test::WalkImage(c.image)), std::vector<std::string>{}) << c.name;
  }
  for (const RoundTrip& c : Sources()) {
    SCOPED_TRACE(c.name);
    const ReadResult loaded = ReadTeledisk(c.image);
    ASSERT_TRUE(loaded.ok());
    const Bytes saved = Save(loaded.blob);
    EXPECT_EQ(Load(saved), AsSaved(test::ParseDiskBlob(loaded.blob)));
    const auto walked = test::WalkImage(saved);
    EXPECT_EQ(walked.status, test::WalkedImage::kOk);
    EXPECT_EQ(test::CheckMismatches(walked), std::vector<std::string>{});
  }
}

TEST(RoundTrip, SaveLoadSaveGivesTheSameBytes) {
  for (const RoundTrip& c : Sources()) {
    SCOPED_TRACE(c.name);
    const ReadResult loaded = ReadTeledisk(c.image);
    ASSERT_TRUE(loaded.ok());
    const Bytes saved = Save(loaded.blob);
    const ReadResult again = ReadTeledisk(saved);
    ASSERT_TRUE(again.ok());
    const Bytes resaved = Save(again.blob);
    // Sides alone may change, with its check: side-1 sectors without data
    // counted for it the first time but were not written.
    Bytes want = saved;
    want[9] = SidesOf(AsSaved(test::ParseDiskBlob(loaded.blob)));
    PutLe16(want.data() + 10, Crc16(want.data(), 10));
    EXPECT_EQ(resaved, want) << test::HexDiff(want, resaved);
    // From then on a save is a fixed point.
    EXPECT_EQ(Save(ReadTeledisk(resaved).blob), resaved);
  }
}

}  // namespace
}  // namespace td0
