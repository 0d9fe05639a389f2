// The bad inputs a host may hand over, each through the exports as a host
// drives them: what LoadSpectrum returns, the message GetErrorText gives, and
// that a failure leaves SpectrumState exactly as it was. The table in docs/plugin.md
// of bad inputs lists these cases by name.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "td0_plugin.h"
#include "tests/support/compressed_image.h"
#include "tests/support/disk_records.h"
#include "tests/support/host_state.h"
#include "tests/support/image_builder.h"
#include "tests/support/lzhuf_encoder.h"
#include "tests/support/lzw_encoder.h"

namespace {

using td0::test::Bytes;
using td0::test::Fill;
using td0::test::HeaderFields;
using td0::test::ImageBuilder;
using td0::test::Ramp;

// ErrorText's result is compared with these for equality, so each must match the plugin's message
// to the last character, full stop included.
constexpr const char* kSignature = "Teledisk signature not found.";
constexpr const char* kVolume = "Volume sequence in TD0-file is not 0.";
constexpr const char* kVersion = "Unsupported Teledisk version.";
constexpr const char* kSudden = "Suddenly end of input data.";

// The change runs after the two sides are set, so it can override them. It is a plain function
// pointer: a lambda passed here must capture nothing.
HeaderFields Header(void (*change)(HeaderFields&) = nullptr) {
  HeaderFields h;
  h.sides = 2;
  if (change != nullptr) change(h);
  return h;
}

// Two tracks of three 256-byte sectors, one in each encoding, and the end
// marker: 6 records.
ImageBuilder& Tracks(ImageBuilder& b, std::uint8_t tracks = 2) {
  // Each sector holds 256 bytes (size code 1). The runs block adds up to that: 0x01 repeats a
  // two-byte pattern 100 times, giving 200 bytes, and 0x00 copies 56 literal bytes. The repeat
  // block is 128 times two bytes. Changing one count means changing another to keep the sum.
  for (std::uint8_t t = 0; t < tracks; ++t) {
    Bytes runs = {0x01, 100, 0x4E, 0x4E, 0x00, 56};
    const Bytes text = Ramp(56, t);
    runs.insert(runs.end(), text.begin(), text.end());
    b.Track(3, 0, t)
        .Sector(0, t, 1, 1).RawBlock(Ramp(256, t))
        .Sector(0, t, 2, 1).RepeatBlock(128, 0xE5, t)
        .Sector(0, t, 3, 1).RunsBlock(runs);
  }
  return b;
}

Bytes Disk(const HeaderFields& header = Header()) {
  ImageBuilder b;
  b.Header(header);
  return Tracks(b).EndMarker().Build();
}

// Works on its own copy, so the caller's image stays whole. A size beyond the image's would append
// zeros instead of cutting.
Bytes Cut(Bytes image, std::size_t size) {
  image.resize(size);
  return image;
}

// One good sector, then `rest` as the next sector's bytes (head included).
Bytes ThenSector(std::initializer_list<std::uint8_t> rest) {
  // The track announces two sectors and nothing follows `rest`, so input that stops early in
  // `rest` is also the end of the image. In `rest`, six bytes of sector header come first, then
  // the block length, low byte first, then the encoding. The length counts the encoding byte: 0x80
  // leaves 127 data bytes for a 128-byte sector.
  return ImageBuilder().Header().Track(2, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128)).Raw(rest).Build();
}

Bytes WithVersion(Bytes image, std::uint8_t version) {
  image[4] = version;
  return image;
}

// The version goes in before compression because the image is all that CompressImage is given. The
// callers use 21 for LZSS-Huffman and 11 for LZW.
Bytes Compressed(std::uint8_t version) { return td0::test::CompressImage(WithVersion(Disk(), version)); }

// The compressed body after the header replaced by `body`.
Bytes CompressedBody(std::uint8_t version, const Bytes& body) {
  // The 12 header bytes are not compressed, so they can be kept as they are in front of any body.
  Bytes image = Cut(Compressed(version), 12);
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

// The fixed seed gives the same bytes on every run, so a case built on them has one settled
// result.
Bytes Scrambled(std::size_t count) {
  std::mt19937 random(7);
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// Past the 64 MiB the blob may hold.
Bytes BeyondTheBlobLimit() { return td0::test::DiskBeyond(std::size_t{64} << 20); }

// The disk's body, then 60-byte copies of its last byte: past 16 MiB.
Bytes LzhufBeyondTheLimit() {
  td0::test::LzhufEncoder encoder;
  const Bytes plain = Disk();
  for (std::size_t i = 12; i < plain.size(); ++i) encoder.Put(td0::test::LzhufToken::Literal(plain[i]));
  // 300000 matches of 60 bytes make 18,000,000 bytes, more than 16 MiB (16,777,216). The disk with
  // its end marker comes first, which is why all 6 records are still expected.
  for (int i = 0; i < 300000; ++i) encoder.Put(td0::test::LzhufToken::Match(60, 0));
  return CompressedBody(21, encoder.Finish());
}

// The disk's body, then codes each a byte longer than the last, block after block.
Bytes LzwBeyondTheLimit() {
  const Bytes plain = Disk();
  Bytes stream;
  for (int block = 0; block < 4; ++block) {
    td0::test::LzwCodes codes;
    if (block == 0) {
      codes.assign(plain.begin() + 12, plain.end());
    } else {
      // A block's first code has no predecessor to extend, so a literal must come before 256. That
      // code then stands for two bytes, 257 for three, and so on.
      codes.push_back(0);
    }
    // Codes stop rising at 4095, the highest that fits in 12 bits. In a block that starts with the
    // single literal, 256 to 4095 give 2 to 3841 bytes each and the last 255 codes repeat 4095:
    // about 8.36 million bytes, so three such blocks pass 16 MiB.
    for (std::uint16_t next = 256; codes.size() < 4096; ++next) codes.push_back(std::min<std::uint16_t>(next, 4095));
    const Bytes packed = td0::test::LzwBlock(codes);
    stream.insert(stream.end(), packed.begin(), packed.end());
  }
  return CompressedBody(11, stream);
}

// For a success whose count of sectors the damage decides: at least one.
constexpr std::size_t kSome = SIZE_MAX;

// A null `message` and an empty one mean opposite results, so the test must compare the pointer
// with null before it looks at the text.
struct BadInput {
  const char* name;
  Bytes image;
  const char* message;  // "" for a failure without a message; null for a success
  std::size_t records = 0;  // on success
};

std::vector<BadInput> Cases() {
  const Bytes disk = Disk();
  ImageBuilder one_track;
  // Header and first track without an end marker, the same bytes the full disk starts with. Two
  // bytes more therefore end inside the second track's header.
  const std::size_t first_track = Tracks(one_track.Header(), 1).Build().size();
  Bytes boot_sector = Fill(512, 0);
  // The jump instruction that PC boot sectors commonly start with.
  boot_sector[0] = 0xEB;
  boot_sector[1] = 0x3C;
  boot_sector[2] = 0x90;
  const auto comment = [](HeaderFields& h) { h.stepping = 0x80; };
  Bytes lzhuf_damaged = Compressed(21);
  // Damage starts 28 bytes into the body, so decoding begins correctly. XOR with a nonzero value
  // is certain to change each byte it touches.
  for (std::size_t i = 40; i < lzhuf_damaged.size(); i += 16) lzhuf_damaged[i] ^= 0x5A;
  const Bytes lzhuf = Compressed(21), lzw = Compressed(11);
  // After a good sector, input that merely ends early still loads, with zeros for missing data,
  // while a malformed block fails the whole load. Cut sizes follow the layout: 12 bytes of file
  // header, 4 of track header, 6 of sector header, 3 of length and encoding. A cut at 100 thus
  // leaves 75 of the first sector's 256 bytes.
  return {
      {"empty file", {}, kSignature},
      {"shorter than the 12-byte header", Cut(disk, 11), kSignature},
      {"signature of mixed case (\"Td\")", [&] { Bytes b = disk; b[1] = 'd'; return b; }(), kSignature},
      {"another format renamed: a PC disk's boot sector", boot_sector, kSignature},
      {"volume sequence 1", [&] { Bytes b = disk; b[2] = 1; return b; }(), kVolume},
      {"version 9", WithVersion(disk, 9), kVersion},
      {"version 22", WithVersion(disk, 22), kVersion},
      {"several header faults: the first check's message", [&] { Bytes b = WithVersion(disk, 99); b[2] = 3; return b; }(), kVolume},
      {"the header alone", Cut(disk, 12), kSudden},
      {"comment flag, comment header cut short", Cut(Disk(Header(comment)), 12 + 6), kSudden},
      {"comment longer than the data", ImageBuilder().Header(Header(comment)).CommentHeader(5000).Raw(Cut(disk, 40)).Build(), kSudden},
      {"cut inside the first track header", Cut(disk, 14), kSudden},
      {"cut inside the first sector header", Cut(disk, 19), kSudden},
      {"cut at the first DataCheck byte", Cut(disk, 21), kSudden},
      {"cut inside the first data block (raw): zeros fill the sector", Cut(disk, 100), nullptr, 1},
      {"cut inside a repeat block: zeros for the missing pattern", ThenSector({0, 0, 2, 0, 0, 0, 0x05, 0x00, 0x01, 0x40}), nullptr, 2},
      {"cut inside a runs block: zeros for the missing bytes", ThenSector({0, 0, 2, 0, 0, 0, 0x83, 0x00, 0x02, 0x00, 0x80, 1, 2, 3}), nullptr, 2},
      {"cut inside a later sector header: the sectors before stand", ThenSector({0, 0, 2}), nullptr, 1},
      {"cut inside a later track header: the sectors before stand", Cut(disk, first_track + 2), nullptr, 3},
      {"cut inside the end marker", Cut(disk, disk.size() - 2), nullptr, 6},
      {"invalid encoding 3", ThenSector({0, 0, 2, 0, 0, 0, 0x81, 0x00, 0x03}), kSudden},
      {"raw block one byte short of its sector", ThenSector({0, 0, 2, 0, 0, 0, 0x80, 0x00, 0x00}), kSudden},
      {"raw block with BlockLength 0", ThenSector({0, 0, 2, 0, 0, 0, 0x00, 0x00, 0x00}), kSudden},
      {"repeat count past the 64 KiB sector buffer", ThenSector({0, 0, 2, 0, 0, 0, 0x05, 0x00, 0x01, 0xFF, 0xFF, 0xAA, 0xBB}), kSudden},
      {"runs past the 64 KiB sector buffer", [] {
         Bytes runs;
         // Each run is 255 times two bytes, 510 in all; 200 of them make 102,000, past the
         // buffer's 65,536.
         for (int i = 0; i < 200; ++i) runs.insert(runs.end(), {0x01, 0xFF, 0x12, 0x34});
         return ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RunsBlock(runs).Build();
       }(), kSudden},
      {"end marker before any sector", ImageBuilder().Header().EndMarker().Raw(Cut(disk, 60)).Build(), ""},
      {"tracks without sectors only", ImageBuilder().Header().Track(0, 0, 0).Track(0, 1, 0).Build(), kSudden},
      {"a disk beyond 64 MiB (about 53 KB of image)", BeyondTheBlobLimit(), ""},
      {"\"td\" header alone", Cut(lzhuf, 12), kSudden},
      {"LZSS-Huffman body cut short: the sectors before the cut", Cut(lzhuf, lzhuf.size() / 2), nullptr, kSome},
      {"LZSS-Huffman body damaged: sectors of wrong bytes, no check to tell", lzhuf_damaged, nullptr, kSome},
      {"LZSS-Huffman body of random bytes", CompressedBody(21, Scrambled(4000)), kSudden},
      {"LZSS-Huffman body expanding past 16 MiB: the first 16 MiB count", LzhufBeyondTheLimit(), nullptr, 6},
      {"LZW body cut short: the sectors before the cut", Cut(lzw, lzw.size() / 2), nullptr, kSome},
      {"LZW code beyond the table before any sector", CompressedBody(11, td0::test::LzwBlock({1, 'A', 300, 4})), kSudden},
      {"LZW body of random bytes", CompressedBody(11, Scrambled(4000)), kSudden},
      {"LZW body expanding past 16 MiB: the first 16 MiB count", LzwBeyondTheLimit(), nullptr, 6},
  };
}

using td0::test::HostState;

std::string ErrorText() {
  char buffer[64];
  GetErrorText(buffer);
  return buffer;
}

TEST(BadInputs, EachGivesItsResultAndMessageAndChangesNothingElse) {
  const Bytes good = Disk();
  for (const BadInput& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A message left by an earlier load, and a blob the host still holds.
    HostState state;
    ASSERT_TRUE(LoadSpectrum(good.data(), static_cast<std::uint32_t>(good.size()), 0, state.bytes.data(), 0));
    // A successful load below puts another pointer in the state, so this copy is what the final
    // check and release depend on.
    void* earlier = state.Data();
    // A header without a body fails with kSudden, so a case that expects an empty message also
    // proves that the old one was cleared.
    Bytes bad = Cut(good, 12);
    ASSERT_FALSE(LoadSpectrum(bad.data(), static_cast<std::uint32_t>(bad.size()), 0, state.bytes.data(), 0));
    // Taken after both preparing loads, so a difference can only come from the case's own load.
    const Bytes before = state.bytes;

    // An empty vector's data() may or may not be null; passing null explicitly makes the empty
    // file the same call everywhere.
    const bool loaded = LoadSpectrum(c.image.empty() ? nullptr : c.image.data(),
                                     static_cast<std::uint32_t>(c.image.size()), 0, state.bytes.data(), 0) != 0;
    if (c.message != nullptr) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(ErrorText(), c.message);
      EXPECT_EQ(state.bytes, before) << "a failed load changes nothing in SpectrumState";
    } else {
      ASSERT_TRUE(loaded);
      EXPECT_EQ(ErrorText(), "");
      EXPECT_NE(state.Data(), earlier);
      bool well_formed = false;
      const auto records = td0::test::ParseDiskBlob(
          {static_cast<const std::uint8_t*>(state.Data()), state.Size()}, &well_formed);
      EXPECT_TRUE(well_formed);
      if (c.records == kSome) {
        EXPECT_GT(records.size(), 0u);
      } else {
        EXPECT_EQ(records.size(), c.records);
      }
      // Only on success does the state hold a second blob. After a failure it still points to the
      // earlier one, and releasing it here would release that twice.
      ReleaseData(state.Data());
    }
    // The earlier blob is still the host's, whole.
    EXPECT_EQ(std::memcmp(earlier, "DISK", 4), 0);
    ReleaseData(earlier);
  }
}

}  // namespace
