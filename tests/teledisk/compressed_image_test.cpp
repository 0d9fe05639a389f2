// Compressed images through the reader: a "td" image reads like its plain twin.
#include <gtest/gtest.h>

#include "stream/memory_stream.h"
#include "teledisk/lzhuf.h"
#include "teledisk/lzw.h"
#include "teledisk/blob_reader.h"
#include "tests/support/compressed_image.h"
#include "tests/support/disk_records.h"
#include "tests/support/examples.h"
#include "tests/support/lzw_encoder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::HeaderFields;
using test::ImageBuilder;

// Builds a plain image whose sectors use a raw, a repeat and a runs block and no block at all, so
// one expanded body takes the reader through all four cases. The version matters beyond the
// header: from 20 up the image's twin is LZSS-Huffman, below that LZW.
Bytes Disk(std::uint8_t version, bool comment) {
  HeaderFields header;
  header.version = version;
  // Bit 7 of the stepping byte announces the comment block, so it is set exactly when b.Comment()
  // adds one below.
  header.stepping = comment ? 0x80 : 0x00;
  ImageBuilder b;
  b.Header(header);
  if (comment) b.Comment("compressed twin");
  for (std::uint8_t cylinder = 0; cylinder < 3; ++cylinder) {
    // A size code n means 128 << n bytes, and each block fills its sector exactly: 512 raw bytes
    // for code 2, 128 pairs or 256 bytes for code 1, and for code 0 a run of 60 pairs plus 8
    // literal bytes, 120 + 8 = 128. The fourth sector has flag 0x20 and is followed by no data
    // block.
    b.Track(4, cylinder, 0)
        .Sector(cylinder, 0, 1, 2).RawBlock(test::Ramp(512, cylinder))
        .Sector(cylinder, 0, 2, 1).RepeatBlock(128, 0xE5, 0xF6)
        .Sector(cylinder, 0, 3, 0).RunsBlock(Bytes{0x01, 60, 0x4E, 0x4E, 0x00, 8, 1, 2, 3, 4, 5, 6, 7, 8})
        .Sector(cylinder, 0, 4, 2, 0x20);
  }
  b.EndMarker();
  return b.Build();
}

TEST(CompressedImage, ReadsLikeItsPlainTwin) {
  const std::pair<const char*, Bytes> cases[] = {
      {"LZSS-Huffman, version 21, comment", Disk(21, true)},
      {"LZSS-Huffman from version 20", Disk(20, false)},
      {"LZW below version 20", Disk(19, false)},
      {"LZW, version 10, comment", Disk(10, true)},
      {"the bundled sample", test::SampleImage()},
  };
  for (const auto& [name, plain] : cases) {
    const ReadResult want = ReadTeledisk(plain);
    ASSERT_TRUE(want.ok()) << name;
    const Bytes packed = test::CompressImage(plain);
    // A twin that did not shrink would hint that nothing was compressed, and the comparison below
    // would then prove little.
    ASSERT_LT(packed.size(), plain.size()) << name;
    const ReadResult got = ReadTeledisk(packed);
    ASSERT_TRUE(got.ok()) << name;
    EXPECT_TRUE(got.blob == want.blob) << name << "\n" << test::HexDiff(want.blob, got.blob);
    // The 12-byte header is never compressed, so only the body counts as expanded.
    EXPECT_EQ(got.expanded_size, plain.size() - 12) << name;
  }
}

// The body of an image as stored plain: a compressed one expanded.
Bytes PlainBody(const Bytes& image) {
  // The decoders take the body alone, so the view starts past the header. The image must hold at
  // least those 12 bytes, or subspan is undefined.
  MemoryView body(std::span<const std::uint8_t>(image).subspan(12));
  if (image[0] != 't') return Bytes(image.begin() + 12, image.end());
  MemoryStream expanded;
  // The lower-case signature only says that the body is compressed; the version in byte 4 says
  // how.
  if (image[4] >= 20) {
    LzhufDecoder decoder;
    decoder.ExpandCompressedImage(expanded, body, static_cast<std::uint32_t>(body.Size()));
  } else {
    ExpandLzwImage(expanded, body);
  }
  return expanded.Take();
}

// Every real image, stored plain and compressed both ways by the test
// encoders, gives the blob the image itself gives.
TEST(CompressedImage, RealImagesAndTheirTwinsGiveTheSameDisk) {
  const std::vector<test::NamedImage> images = test::RealImages();
  if (images.empty()) GTEST_SKIP() << "no real images: ../shared/fixtures/td0 is absent";
  for (const auto& [file, image] : images) {
    SCOPED_TRACE(file);
    const ReadResult want = ReadTeledisk(image);
    ASSERT_TRUE(want.ok());
    Bytes plain(image.begin(), image.begin() + 12);
    // The upper-case signature marks the body as uncompressed, which it is by now whichever form
    // the image came in.
    plain[0] = 'T';
    plain[1] = 'D';
    const Bytes body = PlainBody(image);
    plain.insert(plain.end(), body.begin(), body.end());
    Bytes lzw_header = plain, lzhuf_header = plain;
    // One version on either side of 20 sends each real body through both decoders, whatever its
    // own version was. As the blobs must equal the untouched image's, neither version nor
    // signature may leave a trace in them.
    lzw_header[4] = 11;
    lzhuf_header[4] = 21;
    const std::pair<const char*, Bytes> twins[] = {
        {"plain", plain},
        {"LZSS-Huffman", test::CompressImage(lzhuf_header)},
        {"LZW", test::CompressImage(lzw_header)},
    };
    for (const auto& [name, twin] : twins) {
      const ReadResult got = ReadTeledisk(twin);
      ASSERT_TRUE(got.ok()) << name;
      EXPECT_TRUE(got.blob == want.blob) << name << "\n" << test::HexDiff(want.blob, got.blob);
    }
  }
}

TEST(CompressedImage, DamagedLzwBeforeAnySectorFailsAsCutShort) {
  HeaderFields header;
  header.signature[0] = 't';
  header.signature[1] = 'd';
  header.version = 11;
  // The header is followed by just one short block of codes, so the body ends before a sector
  // could be read. The reader has to report this as kSuddenEnd.
  const Bytes image = ImageBuilder().Header(header).Raw(test::LzwBlock({1, 'A', 300, 4})).Build();
  const ReadResult r = ReadTeledisk(image);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, LoadError::kSuddenEnd);
}

TEST(CompressedImage, RealPairsGiveTheSameDisk) {
  const std::string dir = test::SharedFixtureDir();
  if (dir.empty()) GTEST_SKIP() << "no real images: ../shared/fixtures/td0 is absent";
  for (const char* pair : {"td105", "td215"}) {
    SCOPED_TRACE(pair);
    const Bytes adv = test::ReadFileBytes(dir + "/" + pair + "_adv.td0");
    const Bytes norm = test::ReadFileBytes(dir + "/" + pair + "_norm.td0");
    const ReadResult from_adv = ReadTeledisk(adv);
    const ReadResult from_norm = ReadTeledisk(norm);
    ASSERT_TRUE(from_adv.ok());
    ASSERT_TRUE(from_norm.ok());
    EXPECT_TRUE(from_adv.blob == from_norm.blob);
    // Compressed again by the test encoder, the plain image reads the same.
    Bytes twin = norm;
    // With its partner's version, the plain image is packed by the same method as the partner.
    twin[4] = adv[4];
    const ReadResult from_twin = ReadTeledisk(test::CompressImage(twin));
    EXPECT_TRUE(from_twin.blob == from_norm.blob);
  }

  // Teledisk 2.15 pads its stream with spare bytes; they decode to a few bytes
  // after the plain body's end marker, which the walk never reaches.
  const Bytes adv = test::ReadFileBytes(dir + "/td215_adv.td0");
  const Bytes norm = test::ReadFileBytes(dir + "/td215_norm.td0");
  MemoryView view(std::span<const std::uint8_t>(adv).subspan(12));
  MemoryStream expanded;
  LzhufDecoder decoder;
  decoder.ExpandCompressedImage(expanded, view, static_cast<std::uint32_t>(adv.size() - 12));
  const Bytes body(norm.begin() + 12, norm.end());
  // This must hold before first() below, which may not ask for more bytes than the span has.
  ASSERT_GE(expanded.Size(), body.size());
  EXPECT_LE(expanded.Size(), body.size() + 4);
  const auto head = expanded.Data().first(body.size());
  EXPECT_TRUE(Bytes(head.begin(), head.end()) == body) << test::HexDiff(body, head);
}

}  // namespace
}  // namespace td0
