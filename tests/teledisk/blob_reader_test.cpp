/*
 * Builds small Teledisk images in memory, damaged ones among them, runs them through ReadTeledisk
 * and checks the "DISK" blob or the LoadError that comes back. ImageBuilder chains header,
 * comment, tracks, sectors and blocks in file order, and Raw appends bytes as given. The usual
 * path is Build, then Read, then Records, which parses the blob back into sector records. The
 * cases draw a line that a change to the reader has to keep: a cut in a track or sector header
 * leaves the records before it standing, while a block that cannot be decoded fails the whole
 * load.
 */
#include "teledisk/blob_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::Fill;
using test::HeaderFields;
using test::ImageBuilder;
using test::ParseDiskBlob;
using test::Ramp;

// A malformed blob is reported through EXPECT_TRUE, which does not stop the test, and whatever was
// parsed is still returned. Callers therefore check the count with ASSERT_EQ, or go through at(0),
// before they look into a record.
std::vector<test::ParsedRecord> Records(const ReadResult& result) {
  bool ok = false;
  auto records = ParseDiskBlob(result.blob, &ok);
  EXPECT_TRUE(ok) << "malformed DISK blob";
  return records;
}

ReadResult Read(const Bytes& image) { return ReadTeledisk(image); }

// One sector of 128 bytes on cylinder 0, side 0.
ImageBuilder OneSector(const HeaderFields& header = {}) {
  // Track takes sector count, cylinder and side; Sector takes ID cylinder, ID side, number and
  // size code. Size code n means 128 << n bytes, so code 0 matches the 128 bytes of the block.
  ImageBuilder b;
  b.Header(header).Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128));
  return b;
}

// The cases run in one loop, so the name is what tells them apart in a failure message.
struct HeaderCase {
  const char* name;
  Bytes image;
  LoadError want;
};

// Starts from the default header and lets `change` spoil it. The parameter is a plain function
// pointer, so a lambda passed here must not capture anything; a value from a loop has to be set on
// a HeaderFields directly, as the version test does.
HeaderFields With(void (*change)(HeaderFields&)) {
  HeaderFields h;
  change(h);
  return h;
}

// The order checked is signature, volume sequence, version, then contents. Two cases carry two
// faults each, and the earlier check must win: signature 'X' with volume 1 gives kSignature,
// volume 2 with version 99 gives kVolumeSequence. An image shorter than the 12-byte header counts
// as a bad signature, not as a sudden end, hence the one of eleven bytes. Versions 9 and 22 lie
// just outside the accepted range.
TEST(ReadTelediskHeader, ChecksInOrderWithTheirMessages) {
  const HeaderCase cases[] = {
      {"empty", {}, LoadError::kSignature},
      {"eleven bytes", [] { Bytes b = OneSector().Build(); b.resize(11); return b; }(),
       LoadError::kSignature},
      {"Td", OneSector(With([](HeaderFields& h) { h.signature[1] = 'd'; })).Build(), LoadError::kSignature},
      {"tD", OneSector(With([](HeaderFields& h) { h.signature[0] = 't'; })).Build(), LoadError::kSignature},
      {"volume 1", OneSector(With([](HeaderFields& h) { h.volume_sequence = 1; })).Build(),
       LoadError::kVolumeSequence},
      {"bad signature before bad volume",
       OneSector(With([](HeaderFields& h) { h.signature[0] = 'X'; h.volume_sequence = 1; })).Build(),
       LoadError::kSignature},
      {"volume before version",
       OneSector(With([](HeaderFields& h) { h.volume_sequence = 2; h.version = 99; })).Build(),
       LoadError::kVolumeSequence},
      {"version 9", OneSector(With([](HeaderFields& h) { h.version = 9; })).Build(), LoadError::kVersion},
      {"version 22", OneSector(With([](HeaderFields& h) { h.version = 22; })).Build(), LoadError::kVersion},
      {"header alone", ImageBuilder().Header().Build(), LoadError::kSuddenEnd},
      {"comment flag, no comment",
       ImageBuilder().Header(With([](HeaderFields& h) { h.stepping = 0x80; })).Raw({1, 2, 3}).Build(),
       LoadError::kSuddenEnd},
  };
  // A refused image must leave the blob empty as well as set the error, so that no caller can pick
  // up half a disk.
  for (const auto& c : cases) {
    const ReadResult r = Read(c.image);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(r.blob.empty()) << c.name;
    EXPECT_EQ(r.error, c.want) << c.name;
  }
  EXPECT_STREQ(LoadErrorMessage(LoadError::kSignature), "Teledisk signature not found.");
  EXPECT_STREQ(LoadErrorMessage(LoadError::kVolumeSequence), "Volume sequence in TD0-file is not 0.");
  EXPECT_STREQ(LoadErrorMessage(LoadError::kVersion), "Unsupported Teledisk version.");
  EXPECT_STREQ(LoadErrorMessage(LoadError::kSuddenEnd), "Suddenly end of input data.");
  // No text means a null pointer, not an empty string, so these are compared with nullptr and not
  // with EXPECT_STREQ.
  EXPECT_EQ(LoadErrorMessage(LoadError::kNone), nullptr);
  // Failures the host is shown without a text.
  for (const LoadError silent : {LoadError::kNoSectors, LoadError::kOutOfMemory, LoadError::kTooLarge}) {
    EXPECT_EQ(LoadErrorMessage(silent), nullptr) << static_cast<int>(silent);
  }
}

TEST(ReadTelediskHeader, AcceptsVersionsTenToTwentyOne) {
  // The list's type is spelled out to keep the elements std::uint8_t. The message widens each to
  // int, since a std::uint8_t would be streamed as a character.
  for (const std::uint8_t version : std::initializer_list<std::uint8_t>{10, 11, 20, 21}) {
    HeaderFields h;
    h.version = version;
    EXPECT_TRUE(Read(OneSector(h).Build()).ok()) << int{version};
  }
}

// The worked example: one 256-byte raw sector and nothing after it.
TEST(ReadTeledisk, GivesTheBlobByteForByte) {
  const Bytes data = Ramp(256, 3);
  const Bytes image = ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 1).RawBlock(data).Build();
  const ReadResult r = Read(image);
  ASSERT_TRUE(r.ok());
  // The first row is the 12-byte prefix: "DISK", the size 0x10B, and four more bytes that the size
  // leaves out. 0x10B is 267: a 10-byte record head, 256 data bytes and the FF terminator. The
  // second row is the head: cylinder and side, ID cylinder and side, sector 1, size code 1, two
  // zero bytes, then the length 256 with its low byte first. In all 12 + 267 = 279 bytes.
  Bytes want = {'D', 'I', 'S', 'K', 0x0B, 0x01, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00,
                0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01};
  want.insert(want.end(), data.begin(), data.end());
  want.push_back(0xFF);
  ASSERT_EQ(r.blob.size(), 279u);
  EXPECT_EQ(r.blob, want) << test::HexDiff(want, r.blob);
}

// Records must come out in image order with nothing merged: sector 9 stays ahead of 2, and both
// sectors numbered 2 survive with their own data. The track of zero sectors between the other two
// adds no record and does not disturb the walk. The comment holds a zero byte, so its length of 26
// is given; a plain literal would stop after 14.
TEST(ReadTeledisk, SkipsTheCommentAndKeepsRecordOrder) {
  const Bytes image = ImageBuilder()
                          .Header(With([](HeaderFields& h) { h.stepping = 0x80; }))
                          .Comment(std::string_view("made by a test\0second line", 26))
                          .Track(3, 5, 1)
                          .Sector(5, 1, 9, 0).RawBlock(Fill(128, 1))
                          .Sector(5, 1, 2, 0).RawBlock(Fill(128, 2))
                          .Sector(5, 1, 2, 0).RawBlock(Fill(128, 3))
                          .Track(0, 6, 0)
                          .Track(1, 6, 0)
                          .Sector(40, 7, 1, 0).RawBlock(Fill(128, 4))
                          .Build();
  const auto records = Records(Read(image));
  ASSERT_EQ(records.size(), 4u);
  const std::array<std::uint8_t, 4> ids = {9, 2, 2, 1};
  // Each sector was filled with its place in the image, counted from 1, so the data shows which of
  // the two sectors 2 came first.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].head.id_sector, ids[i]);
    EXPECT_EQ(records[i].data, Fill(128, static_cast<std::uint8_t>(i + 1)));
  }
  EXPECT_EQ(records[0].head.cylinder, 5);
  EXPECT_EQ(records[0].head.side, 1);
  // The ID may name another cylinder than the track it was found on.
  EXPECT_EQ(records[3].head.cylinder, 6);
  EXPECT_EQ(records[3].head.id_cylinder, 40);
  EXPECT_EQ(records[3].head.id_side, 7);
}

TEST(ReadTeledisk, AnyCommentIsSkippedWhateverTheSteppingBits) {
  // The disk after the comment, and the same image without one.
  const Bytes disk = ImageBuilder().Track(2, 0, 0)
                         .Sector(0, 0, 1, 0).RawBlock(Ramp(128))
                         .Sector(0, 0, 2, 1).RepeatBlock(128, 0x12, 0x34)
                         .Build();
  // The image without a comment sets the expected blob. Comparing whole blobs also shows that the
  // stepping byte leaves no trace in the result.
  const ReadResult want = Read(ImageBuilder().Header().Raw(disk).Build());
  ASSERT_TRUE(want.ok());
  // Text: a comment walked as tracks gives other records or none.
  const auto text = [](std::size_t n) {
    // Whole 13-byte lines are added until there is enough, then the text is cut to exactly n: for
    // 30, three lines make 39 bytes and the last 9 go.
    std::string s;
    while (s.size() < n) s += "Disk 1 of 3\r\n";
    s.resize(n);
    return s;
  };
  struct Case {
    std::uint8_t stepping;
    std::size_t comment_length;
  };
  // A comment longer than 255 bytes needs the length's high byte; the step
  // bits (01, 02 on a double-stepped disk) may stand beside the comment flag.
  const Case cases[] = {{0x80, 30}, {0x80, 256}, {0x80, 300}, {0x81, 30}, {0x82, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stepping " << std::hex << int{c.stepping} << std::dec << ", comment "
                                    << c.comment_length);
    HeaderFields h;
    h.stepping = c.stepping;
    const ReadResult r = Read(ImageBuilder().Header(h).Comment(text(c.comment_length)).Raw(disk).Build());
    EXPECT_TRUE(r.blob == want.blob) << "error " << static_cast<int>(r.error) << "\n"
                                     << test::HexDiff(want.blob, r.blob);
  }
}

// One sector for each encoding: repeat (1), runs (2) and raw (0). They stand on one track, so a
// block whose end is misjudged also upsets the sectors after it.
TEST(ReadTeledisk, DecodesTheThreeEncodings) {
  // The run 01 3F 00 FF gives the pair 00 FF 63 times, which is 126 bytes; 00 02 41 42 then copies
  // two bytes as they are. Together they fill the 128 bytes of the sector exactly.
  Bytes runs_want;
  for (int i = 0; i < 63; ++i) runs_want.insert(runs_want.end(), {0x00, 0xFF});
  runs_want.insert(runs_want.end(), {0x41, 0x42});
  const Bytes image = ImageBuilder()
                          .Header()
                          .Track(3, 0, 0)
                          .Sector(0, 0, 1, 2).RepeatBlock(256, 0xE5, 0xE5)
                          .Sector(0, 0, 2, 0).RunsBlock(Bytes{0x01, 0x3F, 0x00, 0xFF, 0x00, 0x02, 0x41, 0x42})
                          .Sector(0, 0, 3, 1).RawBlock(Ramp(256))
                          .Build();
  const auto records = Records(Read(image));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].data, Fill(512, 0xE5));
  EXPECT_EQ(records[1].data, runs_want);
  EXPECT_EQ(records[2].data, Ramp(256));
}

// Flags 0x20 and 0x10 each mean that no block follows, and so do the size codes 8 and FF here,
// with or without flag 0x40. Were a block expected after one of the first four headers, the next
// header would be swallowed as its BlockLength, and the last two sectors would not come out right.
TEST(ReadTeledisk, SectorsWithoutData) {
  // Every sector header is six bytes, data or not; 0x40 (data without ID) carries data.
  const Bytes image = ImageBuilder()
                          .Header()
                          .Track(6, 0, 0)
                          .Sector(0, 0, 1, 2, 0x20)
                          .Sector(0, 0, 2, 2, 0x10)
                          .Sector(0, 0, 3, 8, 0x00)
                          .Sector(0, 0, 4, 0xFF, 0x40)
                          .Sector(0, 0, 5, 0, 0x40).RawBlock(Fill(128, 0x40))
                          .Sector(0, 0, 6, 0, 0x06).RawBlock(Fill(128, 0x06))
                          .Build();
  const auto records = Records(Read(image));
  ASSERT_EQ(records.size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].head.data_length, 0) << i;
    // Codes 0x20 and 0x10 leave the size code 2 as it was; 8 and FF are stored as 4, although
    // there is no data.
    EXPECT_EQ(records[i].head.size_code, i < 2 ? 2 : 4) << i;
  }
  EXPECT_EQ(records[4].data, Fill(128, 0x40));
  EXPECT_EQ(records[5].data, Fill(128, 0x06));
}

// The stored size code stops at 4, so data_length has to tell the true size: 4096 pairs give 8192
// bytes (128 << 6), and 8192 pairs give 16384 (128 << 7). Offset 16382 is even and so holds the
// first byte of the pair, 3.
TEST(ReadTeledisk, LargeSizeCodesAreStoredAsFour) {
  const Bytes image = ImageBuilder()
                          .Header()
                          .Track(2, 0, 0)
                          .Sector(0, 0, 1, 6).RepeatBlock(4096, 1, 2)
                          .Sector(0, 0, 2, 7).RepeatBlock(8192, 3, 4)
                          .Build();
  const auto records = Records(Read(image));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].head.size_code, 4);
  EXPECT_EQ(records[0].head.data_length, 8192);
  EXPECT_EQ(records[1].head.data_length, 16384);
  EXPECT_EQ(records[1].data[16382], 3);
}

// BlockLength counts the encoding byte too, so 0x81 goes with 128 raw bytes and 0x80 with 127. The
// short repeat gives 63 pairs, 126 bytes where 128 are due. Each four-byte run in the last case
// grows to 510 bytes, so the 129th already passes 65536; the decoder has to check the room before
// it writes.
TEST(ReadTeledisk, BadBlocksFailTheLoad) {
  struct Case {
    const char* name;
    Bytes block;  // BlockLength onwards, in a sector of 128 bytes
  };
  const Case cases[] = {
      {"raw, one byte short", [] { Bytes b = {0x80, 0x00, 0x00}; auto r = Ramp(127); b.insert(b.end(), r.begin(), r.end()); return b; }()},
      {"raw, BlockLength 0", {0x00, 0x00, 0x00}},
      {"encoding 3", {0x81, 0x00, 0x03}},
      {"repeat too short", {0x05, 0x00, 0x01, 0x3F, 0x00, 0xAA, 0xBB}},
      // 65535 repeats call for far more than the 64 KiB sector buffer
      {"repeat beyond the buffer", {0x05, 0x00, 0x01, 0xFF, 0xFF, 0xAA, 0xBB}},
      // runs of 255 pattern pairs run past 64 KiB
      {"runs beyond the buffer", [] {
         Bytes b = {0xFF, 0xFF, 0x02};
         for (int i = 0; i < 16383; ++i) b.insert(b.end(), {0x01, 0xFF, 0x12, 0x34});
         return b;
       }()},
  };
  for (const auto& c : cases) {
    // A good sector comes first in every image, so the error cannot stem from a disk without
    // records: one bad block is enough to fail the load.
    const Bytes image = ImageBuilder()
                            .Header()
                            .Track(2, 0, 0)
                            .Sector(0, 0, 1, 0).RawBlock(Fill(128, 1))
                            .Sector(0, 0, 2, 0).Raw(c.block)
                            .Build();
    const ReadResult r = Read(image);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error, LoadError::kSuddenEnd) << c.name;
  }
}

// The lower bound of what the short raw case above refuses: 128 data bytes and the encoding byte.
TEST(ReadTeledisk, AcceptsRawBlockLength129InTheSmallestSector) {
  const Bytes image =
      ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128)).Build();
  EXPECT_EQ(Records(Read(image)).at(0).data, Ramp(128));
}

// The end is known from the first byte being FF, or the second, whatever count stands before it.
// Markers cut short must work as well, so the reader may not wait for all four bytes before it
// decides.
TEST(ReadTeledisk, EndMarkers) {
  const Bytes after = ImageBuilder().Track(1, 1, 0).Sector(1, 0, 1, 0).RawBlock(Fill(128, 9)).Build();
  struct Case {
    const char* name;
    Bytes marker;
  };
  // Teledisk's own marker (SectorCount FF), cut short too, and a Cylinder of FF.
  const Case cases[] = {{"FF cyl head crc", {0xFF, 0x00, 0x00, 0x00}},
                        {"FF alone", {0xFF}},
                        {"cylinder FF", {0x02, 0xFF, 0x00, 0x00}},
                        {"cylinder FF, cut short", {0x09, 0xFF}}};
  for (const auto& c : cases) {
    Bytes image = OneSector().Raw(c.marker).Build();
    const ReadResult with_records = Read(image);
    ASSERT_TRUE(with_records.ok()) << c.name;
    EXPECT_EQ(Records(with_records).size(), 1u) << c.name;
    // Whatever follows the marker, well-formed tracks included, adds nothing.
    image.insert(image.end(), after.begin(), after.end());
    EXPECT_EQ(Read(image).blob, with_records.blob) << c.name;

    // An end marker before the first sector is an error of its own, kNoSectors; an image that just
    // stops without a record gives kSuddenEnd.
    const ReadResult no_records = Read(ImageBuilder().Header().Raw(c.marker).Raw(after).Build());
    EXPECT_FALSE(no_records.ok()) << c.name;
    EXPECT_EQ(no_records.error, LoadError::kNoSectors) << c.name;
  }
}

// The tails stop after one and three bytes of a track header, after a whole one, and after four of
// the six bytes of a sector header.
TEST(ReadTeledisk, ShortData) {
  const Bytes whole = OneSector().Build();
  // A header cut short ends the walk; the records made before it stand.
  for (const Bytes& tail : {Bytes{0x01}, Bytes{0x01, 0x02, 0x00}, Bytes{0x01, 0x02, 0x00, 0x00},
                            Bytes{0x01, 0x02, 0x00, 0x00, 0x02, 0x00, 0x05, 0x00}}) {
    Bytes image = whole;
    image.insert(image.end(), tail.begin(), tail.end());
    const ReadResult r = Read(image);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(Records(r).size(), 1u);
  }
  // With no record before it, the same cut fails.
  const ReadResult cut = Read(ImageBuilder().Header().Track(1, 0, 0).Raw({0, 0, 1}).Build());
  EXPECT_EQ(cut.error, LoadError::kSuddenEnd);
  // A track of zero sectors with nothing behind it counts as a sudden end too, because neither a
  // record nor an end marker was met.
  EXPECT_EQ(Read(ImageBuilder().Header().Track(0, 0, 0).Build()).error, LoadError::kSuddenEnd);

  // Data cut off inside a block is not noticed: missing bytes read as zero.
  Bytes truncated = ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Fill(128, 7)).Build();
  // Of the 128 data bytes 100 are left, and the other 28 must come back as zeros.
  truncated.resize(truncated.size() - 28);
  const auto records = Records(Read(truncated));
  ASSERT_EQ(records.size(), 1u);
  Bytes want = Fill(100, 7);
  want.resize(128, 0);
  EXPECT_EQ(records[0].data, want);

  // Cut right after the DataCheck: BlockLength reads 0, so the raw block is invalid.
  const Bytes no_block = ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).Build();
  EXPECT_EQ(Read(no_block).error, LoadError::kSuddenEnd);

  // A repeat block cut after its count still gives the count's bytes (zeros for the pattern).
  const Bytes repeat_cut = ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).Raw({0x05, 0x00, 0x01, 0x40}).Build();
  EXPECT_EQ(Records(Read(repeat_cut)).at(0).data, Fill(128, 0));
}

TEST(ReadTeledisk, CommentReachingPastTheEndFails) {
  const HeaderFields with_comment = With([](HeaderFields& h) { h.stepping = 0x80; });
  // The comment header promises 500 bytes, but the track, sector and block behind it make up only
  // 4 + 6 + 131 = 141. They must not be read as a disk in its place.
  Bytes image = ImageBuilder().Header(with_comment).CommentHeader(500).Track(1, 0, 0)
                    .Sector(0, 0, 1, 0).RawBlock(Fill(128, 0)).Build();
  EXPECT_EQ(Read(image).error, LoadError::kSuddenEnd);
  // Nine bytes are one short of a comment header, which takes ten.
  image = ImageBuilder().Header(with_comment).Raw({0, 0, 0, 0, 0, 0, 0, 0, 0}).Build();
  EXPECT_EQ(Read(image).error, LoadError::kSuddenEnd);
}

}  // namespace
}  // namespace td0

namespace td0 {
namespace {

// The image is built so that its blob would exceed kMaxDiskBlobSize. The refusal has its own
// error, and no text goes with it.
TEST(ReadTeledisk, RefusesADiskBeyondTheBlobLimit) {
  const ReadResult r = ReadTeledisk(test::DiskBeyond(kMaxDiskBlobSize));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, LoadError::kTooLarge);
  EXPECT_EQ(LoadErrorMessage(r.error), nullptr);
}

}  // namespace
}  // namespace td0
