/*
 * Checks that compressing a plain image yields one that reads as the same disk, that unsuitable
 * input is refused with a set error, and that feeding the image in pieces gives the same bytes as
 * feeding it whole. Disks are built by hand, generated from a seed, or taken from real files
 * through PlainForm, then sent through Compressed and read back beside the plain form in
 * ExpectSameDisk. Random supplies repeatable layouts and data, so the order in which its numbers
 * are drawn is part of each generated disk. The real-image test is skipped when the fixtures are
 * absent.
 */
#include "teledisk/image_compression.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>

#include "stream/byte_order.h"
#include "stream/memory_stream.h"
#include "teledisk/crc16.h"
#include "teledisk/blob_reader.h"
#include "tests/support/compressed_image.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::Checks;
using test::Fill;
using test::HeaderFields;
using test::ImageBuilder;
using test::Ramp;

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed) {}
  // Steps a linear congruential generator, relying on unsigned 32-bit wraparound, and returns 0 to
  // bound - 1, so `bound` must not be zero. The low eight bits are dropped because they repeat in
  // short cycles. Seed 1 steps to 1103527590, which shifts to 4310654; Next(2) is then 0, which
  // gives random disk 1 a single side.
  std::uint32_t Next(std::uint32_t bound) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % bound;
  }
  // Each byte costs one draw, so `count` also decides what later draws from the same generator
  // return.
  Bytes Scrambled(std::size_t count) {
    Bytes out(count);
    for (auto& b : out) b = static_cast<std::uint8_t>(Next(256));
    return out;
  }

 private:
  std::uint32_t state_;
};

// The body after the header as a load sees it: the image's own bytes, or
// what a compressed one expands to.
Bytes BodyOf(const Bytes& image) {
  LzhufDecoder decoder;
  MemoryStream expanded;
  const auto body = ImageBody(image, decoder, expanded);
  // Copied so that the result does not depend on the lifetime of `decoder`, `expanded` or `image`.
  return Bytes(body.begin(), body.end());
}

// A compressed image read as a plain one: the header with "TD", the body expanded.
Bytes PlainForm(const Bytes& image) {
  // Needs at least 12 bytes. Just the two signature letters change: the version and the stored
  // check stay as in `image`, so for a compressed image that check was made over the old letters.
  Bytes plain(image.begin(), image.begin() + 12);
  plain[0] = 'T';
  plain[1] = 'D';
  const Bytes body = BodyOf(image);
  plain.insert(plain.end(), body.begin(), body.end());
  return plain;
}

Bytes Compressed(const Bytes& plain) {
  const CompressImageResult result = CompressTelediskImage(plain);
  // EXPECT rather than ASSERT, since a function that returns a value cannot hold a fatal
  // assertion. After a failure the caller still gets `result.image`, which is empty on a refusal.
  EXPECT_TRUE(result.ok()) << static_cast<int>(result.error);
  return result.image;
}

// Compressed, `plain` reads as it reads plain, and its body expands to
// exactly the plain body and the one spare byte.
void ExpectSameDisk(const std::string& name, const Bytes& plain) {
  SCOPED_TRACE(name);
  const Bytes packed = Compressed(plain);
  // Without this, a refused image would go on to be cut at its header. The assertion leaves this
  // function alone, so the caller still runs its remaining cases.
  ASSERT_GE(packed.size(), 12u);
  const ReadResult want = ReadTeledisk(plain);
  const ReadResult got = ReadTeledisk(packed);
  // The two verdicts are compared, not required to be good, so an image that fails to load passes
  // as long as its compressed form fails in the same way.
  EXPECT_EQ(got.error, want.error);
  EXPECT_TRUE(got.blob == want.blob) << test::HexDiff(want.blob, got.blob);
  Bytes body(plain.begin() + 12, plain.end());
  // The spare byte is a zero at the very end. For an image that is a header alone, the expected
  // body is that one byte and expanded_size is 1.
  body.push_back(0);
  // The blob cannot show the loss of bytes a load ignores, such as those after the end marker;
  // comparing the expanded body does.
  const Bytes expanded = BodyOf(packed);
  EXPECT_TRUE(expanded == body) << test::HexDiff(body, expanded);
  EXPECT_EQ(got.expanded_size, body.size());
}

TEST(CompressImage, RefusesWhatIsNotAPlainImage) {
  Bytes good = ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128)).EndMarker().Build();
  // Works on a copy, so each case differs from `good` in its own field alone. The header check is
  // not remade, and need not be: a wrong check is no ground for refusal, as the next test shows.
  const auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes compressed = with(0, 't');
  compressed[1] = 'd';
  Bytes too_large = good;
  // With its spare byte, a body one byte short of the limit is one too many.
  too_large.resize(12 + kMaxExpandedSize, 0xE5);
  const std::pair<const char*, std::pair<Bytes, LoadError>> cases[] = {
      {"shorter than a header", {Bytes(good.begin(), good.begin() + 11), LoadError::kSignature}},
      {"already compressed", {compressed, LoadError::kSignature}},
      {"another signature", {with(0, 'X'), LoadError::kSignature}},
      {"a later volume", {with(2, 1), LoadError::kVolumeSequence}},
      {"version 9", {with(4, 9), LoadError::kVersion}},
      {"version 22", {with(4, 22), LoadError::kVersion}},
      {"a body larger than a load expands", {too_large, LoadError::kTooLarge}},
  };
  LzhufEncoder encoder;
  for (const auto& [name, c] : cases) {
    const CompressImageResult result = CompressTelediskImage(c.first);
    EXPECT_EQ(result.error, c.second) << name;
    EXPECT_FALSE(result.ok()) << name;
    EXPECT_TRUE(result.image.empty()) << name;
    EXPECT_EQ(CompressionRefusal(c.first, c.first.size()), c.second) << name;
    // In pieces, the header cut: refused alike, nothing written.
    const std::span<const std::uint8_t> all(c.first);
    // Cutting at 3 leaves the signature and the volume byte (2) in the first piece and the version
    // byte (4) in the second, so the header has to be joined before it can be judged. The minimum
    // keeps first() within the image.
    const std::size_t cut = std::min<std::size_t>(3, all.size());
    const std::span<const std::uint8_t> pieces[] = {all.first(cut), all.subspan(cut)};
    MemoryStream output;
    const CompressToStreamResult streamed = CompressTelediskImage(pieces, encoder, output);
    EXPECT_EQ(streamed.error, c.second) << name;
    EXPECT_EQ(output.Size(), 0u) << name;
  }
  // The largest body a load expands whole, its spare byte included, is taken.
  too_large.resize(12 + kMaxExpandedSize - 1);
  EXPECT_TRUE(CompressTelediskImage(too_large).ok());
}

TEST(CompressImage, HeaderSaysTdVersion21WithItsCheckMadeAnew) {
  for (const std::uint8_t version : {std::uint8_t{10}, std::uint8_t{11}, std::uint8_t{20}, std::uint8_t{21}}) {
    HeaderFields fields;
    fields.version = version;
    // These fields get values of their own so that one lost or reset in the copied header shows up
    // in the comparison.
    fields.check_signature = 0x5A;
    fields.data_rate = 0x82;
    fields.drive_type = 4;
    fields.stepping = 0x01;
    fields.dos_allocation = 1;
    fields.sides = 2;
    const Bytes plain = ImageBuilder(Checks::kComputed).Header(fields).EndMarker().Build();
    const Bytes packed = Compressed(plain);
    ASSERT_GE(packed.size(), 12u);
    Bytes want(plain.begin(), plain.begin() + 12);
    want[0] = 't';
    want[1] = 'd';
    want[4] = 21;
    // Comes after the signature and version are changed, because the check covers bytes 0 to 9. It
    // is stored low byte first in bytes 10 and 11.
    PutLe16(want.data() + 10, Crc16(want.data(), 10));
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 12), want) << int{version};
    // A wrong check in the input is not carried over either.
    Bytes unchecked = plain;
    unchecked[10] ^= 0xFF;
    const Bytes again = Compressed(unchecked);
    EXPECT_EQ(Bytes(again.begin(), again.begin() + 12), want) << int{version};
  }
}

// Runs that expand to `size` bytes: literal stretches and repeated pairs.
Bytes RunsOf(std::size_t size, Random& r) {
  Bytes runs;
  while (size > 0) {
    // A pair needs two bytes, so a last odd byte falls to the literal branch. Both branches take
    // at least one byte off `size`, which ends the loop.
    if (size >= 2 && r.Next(2) == 0) {
      // The count is 1 to 255 and so fits its byte, and it is capped by what is left: with 128
      // bytes to go and 200 drawn, 64 pairs are written and `size` reaches 0.
      const std::size_t pairs = std::min<std::size_t>(size / 2, 1 + r.Next(255));
      // A braced list is evaluated left to right, so the two draws come in a fixed order and a
      // seed gives the same runs with every compiler.
      runs.insert(runs.end(), {0x01, static_cast<std::uint8_t>(pairs), static_cast<std::uint8_t>(r.Next(4)),
                               static_cast<std::uint8_t>(r.Next(256))});
      size -= 2 * pairs;
    } else {
      const std::size_t n = std::min<std::size_t>(size, 1 + r.Next(60));
      runs.insert(runs.end(), {0x00, static_cast<std::uint8_t>(n)});
      for (std::size_t k = 0; k < n; ++k) runs.push_back(static_cast<std::uint8_t>(r.Next(8)));
      size -= n;
    }
  }
  return runs;
}

// A disk of random layout: sides, tracks, sector sizes, flags, IDs and the
// three encodings over text-like, filled and scrambled data.
Bytes RandomDisk(std::uint32_t seed) {
  // Everything below draws from this one generator. Adding, removing or reordering a draw changes
  // the disks of all seeds, including seed 7, which the test of pieces needs to be over 2000
  // bytes.
  Random r(seed);
  HeaderFields header;
  header.sides = static_cast<std::uint8_t>(1 + r.Next(2));
  header.stepping = r.Next(2) == 0 ? 0x80 : 0x00;
  // Gives 10 to 21, the span between versions 9 and 22, which are refused.
  header.version = static_cast<std::uint8_t>(10 + r.Next(12));
  ImageBuilder b(Checks::kComputed);
  b.Header(header);
  // The comment record must be present exactly when stepping has 0x80 set, or the reader would
  // take one record for another.
  if (header.stepping != 0) b.Comment("random disk " + std::to_string(seed));
  const std::uint8_t kFlags[] = {0x00, 0x00, 0x00, 0x01, 0x02, 0x04, 0x10, 0x20, 0x40, 0x80};
  for (std::uint32_t tracks = r.Next(8); tracks > 0; --tracks) {
    const auto cylinder = static_cast<std::uint8_t>(r.Next(80)), side = static_cast<std::uint8_t>(r.Next(2));
    const auto count = static_cast<std::uint8_t>(r.Next(12));
    b.Track(count, cylinder, side);
    for (std::uint8_t s = 0; s < count; ++s) {
      // Four sectors in five are 512 bytes (code 2); the rest take a code from 0 to 6, which is
      // 128 to 8192 bytes.
      const auto size_code = static_cast<std::uint8_t>(r.Next(5) == 0 ? r.Next(7) : 2);
      const std::uint8_t flags = kFlags[r.Next(sizeof kFlags)];
      b.Sector(cylinder, side, static_cast<std::uint8_t>(1 + r.Next(30)), size_code, flags);
      // A sector of this kind has no data block, and bytes written here would be read as the next
      // record.
      if (!SectorHasData(size_code, flags)) continue;
      const std::size_t size = std::size_t{128} << size_code;
      switch (r.Next(5)) {
        // The count is in pairs of bytes: 8192 bytes make 4096, well within 16 bits. The second
        // byte is 0x00 or 0xE5, so the pair is either mixed or one repeated value.
        case 0: b.RepeatBlock(static_cast<std::uint16_t>(size / 2), 0xE5, static_cast<std::uint8_t>(r.Next(2) * 0xE5)); break;
        case 1: b.RunsBlock(RunsOf(size, r)); break;
        case 2: b.RawBlock(r.Scrambled(size)); break;
        case 3: b.RawBlock(Fill(size, static_cast<std::uint8_t>(r.Next(256)))); break;
        default: b.RawBlock(Ramp(size, static_cast<std::uint8_t>(r.Next(256)))); break;
      }
    }
  }
  // About one disk in four ends without the marker, so running out of data is compared between the
  // two forms as well.
  if (r.Next(4) != 0) b.EndMarker();
  return b.Build();
}

TEST(CompressImage, GeneratedDisksReadAsTheirPlainForm) {
  std::vector<std::pair<std::string, Bytes>> cases;
  cases.push_back({"header only", ImageBuilder().Header().Build()});
  cases.push_back({"an empty disk", ImageBuilder().Header().EndMarker().Build()});
  {
    ImageBuilder b(Checks::kComputed);
    b.Header().Track(8, 0, 0);
    for (std::uint8_t code = 0; code < 8; ++code) b.Sector(0, 0, code, code).RawBlock(Ramp(std::size_t{128} << code, code));
    cases.push_back({"every size", b.EndMarker().Build()});
  }
  {
    ImageBuilder b(Checks::kComputed);
    // The track's count must equal the sectors added: six with data, then three without, two
    // because of their flags and one because of size code 8.
    b.Header().Track(9, 1, 0);
    std::uint8_t id = 1;
    const std::uint8_t kWithData[] = {0x01, 0x02, 0x04, 0x08, 0x40, 0x80};
    for (const std::uint8_t flags : kWithData) b.Sector(1, 0, id++, 2, flags).RawBlock(Fill(512, flags));
    b.Sector(1, 0, 7, 2, 0x10).Sector(1, 0, 8, 2, 0x20).Sector(1, 0, 9, 8, 0x00);
    cases.push_back({"every flag", b.EndMarker().Build()});
  }
  {
    HeaderFields two;
    two.sides = 2;
    ImageBuilder b(Checks::kComputed);
    b.Header(two);
    for (std::uint8_t c = 0; c < 40; ++c) {
      for (std::uint8_t h = 0; h < 2; ++h) {
        b.Track(9, c, h);
        for (std::uint8_t s = 1; s <= 9; ++s) b.Sector(c, h, s, 2).RawBlock(Fill(512, 0xF6));
      }
    }
    cases.push_back({"a disk of one repeated byte", b.EndMarker().Build()});
  }
  {
    Random r(99);
    ImageBuilder b(Checks::kComputed);
    b.Header().Track(18, 0, 0);
    for (std::uint8_t s = 1; s <= 18; ++s) b.Sector(0, 0, s, 2).RawBlock(r.Scrambled(512));
    cases.push_back({"incompressible data", b.EndMarker().Build()});
  }
  {
    HeaderFields comment;
    comment.stepping = 0x80;
    comment.version = 10;
    // The comment's length is given as 27 (9 + 1 + 17) because a string_view made from the bare
    // literal would stop at the embedded zero.
    Bytes tail = ImageBuilder(Checks::kComputed)
                     .Header(comment)
                     .Comment(std::string_view("a comment\0and a second line", 27))
                     .Track(1, 0, 0)
                     .Sector(0, 0, 1, 1)
                     .RepeatBlock(128, 0x4E, 0x4E)
                     .EndMarker()
                     .Build();
    const Bytes junk = Random(4).Scrambled(3000);
    tail.insert(tail.end(), junk.begin(), junk.end());
    cases.push_back({"version 10, a comment, bytes after the end marker", tail});
  }
  // The seed is in the name, so a failing disk can be built again by itself.
  for (std::uint32_t seed = 1; seed <= 40; ++seed) cases.push_back({"random disk " + std::to_string(seed), RandomDisk(seed)});
  for (const auto& [name, plain] : cases) ExpectSameDisk(name, plain);
}

// A plain image in pieces, cut anywhere (inside the header, into empty
// pieces), compressed into a stream: the bytes CompressTelediskImage makes
// of it whole. An output that takes less makes the result incomplete.
TEST(CompressImage, PiecesWrittenAsTheyAreCompressedGiveTheWholeImagesBytes) {
  const Bytes plain = RandomDisk(7);
  // Keeps the cuts 12, 100, 1000 and n - 1 in rising order; subspan below would get a wrapped
  // length otherwise.
  ASSERT_GT(plain.size(), 2000u);
  const Bytes want = Compressed(plain);
  const std::span<const std::uint8_t> all(plain);
  const std::size_t n = plain.size();
  // Each list holds rising offsets, and a repeated one makes an empty piece. {0, n} gives three
  // pieces: empty, the whole image, empty.
  const std::pair<const char*, std::vector<std::size_t>> cases[] = {
      {"whole", {}},
      {"inside the header", {5}},
      {"a byte a piece of the header, then empty pieces", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 12}},
      {"through the body", {12, 100, 1000, n - 1}},
      {"empty at both ends", {0, n}},
  };
  // Shared by all the cases, so state left over from one image would show as different bytes in
  // the next.
  LzhufEncoder encoder;
  for (const auto& [name, cuts] : cases) {
    std::vector<std::span<const std::uint8_t>> pieces;
    std::size_t from = 0;
    for (const std::size_t at : cuts) {
      pieces.push_back(all.subspan(from, at - from));
      from = at;
    }
    pieces.push_back(all.subspan(from));
    MemoryStream output;
    const CompressToStreamResult got = CompressTelediskImage(pieces, encoder, output);
    EXPECT_TRUE(got.ok()) << name;
    EXPECT_EQ(got.written, want.size()) << name;
    EXPECT_TRUE(output.Data().size() == want.size() && std::ranges::equal(output.Data(), want)) << name;
  }
  const std::span<const std::uint8_t> whole[] = {all};
  Bytes room(want.size() / 2);
  MemoryView short_output(room);
  const CompressToStreamResult cut_short = CompressTelediskImage(whole, encoder, short_output);
  // Running out of room is not a refusal: `error` stays kNone and `complete` tells of it, so a
  // caller that looks at `error` alone would miss the short output.
  EXPECT_EQ(cut_short.error, LoadError::kNone);
  EXPECT_FALSE(cut_short.complete);
  EXPECT_FALSE(cut_short.ok());
  EXPECT_LT(cut_short.written, want.size());
}

// Every real image in its plain form, compressed: it reads as the image
// itself does, and is no larger than Teledisk's own compressed form or the
// test encoder's greedy parse. The sizes go to the test's output.
TEST(CompressImage, RealImagesReadTheSameAndShrink) {
  const std::vector<test::NamedImage> images = test::RealImages();
  if (images.empty()) GTEST_SKIP() << "no real images: ../shared/fixtures/td0 is absent";
  std::cout << std::left << std::setw(18) << "image" << std::right << std::setw(10) << "plain" << std::setw(12)
            << "Teledisk's" << std::setw(10) << "greedy" << std::setw(10) << "ours" << "\n";
  for (const auto& [file, image] : images) {
    SCOPED_TRACE(file);
    const Bytes plain = PlainForm(image);
    ExpectSameDisk(file, plain);
    const ReadResult from_image = ReadTeledisk(image);
    const Bytes packed = Compressed(plain);
    // Ties the result to the original file. ExpectSameDisk compares two forms that both come from
    // PlainForm, so a mistake made there would appear on both sides.
    EXPECT_TRUE(ReadTeledisk(packed).blob == from_image.blob);
    Bytes lzhuf_plain = plain;
    // A version 21 body is packed with LZSS-Huffman, as CompressTelediskImage writes it, while
    // version 11 uses LZW; setting the version keeps the size comparison to one method.
    lzhuf_plain[4] = 21;
    const Bytes greedy = test::CompressImage(lzhuf_plain);
    EXPECT_LE(packed.size(), greedy.size());
    const bool compressed = image[0] == 't';
    if (compressed) {
      EXPECT_LE(packed.size(), image.size());
    }
    std::cout << std::left << std::setw(18) << file.substr(0, file.size() - 4) << std::right << std::setw(10)
              << plain.size() << std::setw(12) << (compressed ? std::to_string(image.size()) : "-") << std::setw(10)
              << greedy.size() << std::setw(10) << packed.size() << "\n";
  }
  // The pair Teledisk 2.15 made of one disk: ours is no larger than its own.
  const Bytes norm = test::ReadFileBytes(test::SharedFixtureDir() + "/td215_norm.td0");
  const Bytes adv = test::ReadFileBytes(test::SharedFixtureDir() + "/td215_adv.td0");
  EXPECT_LE(Compressed(norm).size(), adv.size());
  // A fixed ceiling beside the relative one: an encoder change that packs this disk worse fails
  // here even while it still beats Teledisk's file.
  EXPECT_LE(Compressed(norm).size(), 21998u);
}

}  // namespace
}  // namespace td0
