/*
 * Checks the IMD writer and reader against bytes laid out by hand and against each other. Most
 * inputs start as Teledisk images built in memory, which ReadDiskImage turns into a DiskImage;
 * WriteImd turns that model into bytes plus a list of losses, and ReadImd turns IMD bytes back
 * into a model, or into a failure with a code and an offset. Models are compared through ModelText
 * and losses through LossText, so a mismatch shows as readable text. Several tests go on to write
 * the model as Teledisk again, which shows that what ReadImd builds can also be stored and loaded
 * there. The tests share only the small helpers and can run in any order.
 */
#include "formats/imd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "teledisk/image_writer.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using formats::ImdError;
using formats::Loss;
using formats::LossEntry;
using formats::ReadImd;
using formats::WriteImd;
using test::Bytes;
using test::Fill;
using test::HeaderFields;
using test::ImageBuilder;
using test::ModelText;
using test::ModelView;
using test::Ramp;

// A plain literal converts to a view that stops at its first zero byte, so text with embedded
// zeros has to arrive as a view with an explicit length or an sv literal.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// In the calls below a braced part is a list of byte values, not a length: {5} adds the single
// byte 5, and {0} adds one zero byte.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A model with every flag, sizes from 128 to 16384 (and size codes 8 and 9
// without data), FM tracks, IDs naming other cylinders and heads, an empty
// track and IDs near 255.
Bytes EveryFlagImage() {
  // The sectors on the first track are ordered so that each loss can be told by its index as well
  // as its ID; two of them share ID 5. Inserting or moving one shifts the indexes expected by the
  // round-trip test that uses this image.
  HeaderFields header;
  header.data_rate = 0x02;  // 500 kbps
  header.sides = 2;
  ImageBuilder b(test::Checks::kComputed);
  b.Header(header);
  // Track takes the sector count, cylinder and side byte; Sector takes the ID's cylinder, head and
  // number, then the size code and flags. A size code n means 128 << n bytes, so code 1 needs 256
  // bytes, which RepeatBlock(128, ...) supplies as 128 two-byte pairs.
  b.Track(10, 2, 0)
      .Sector(2, 0, 5, 1, 0x01).RawBlock(Ramp(256, 1))
      .Sector(2, 0, 5, 1, 0x02).RepeatBlock(128, 0xE5, 0xE5)
      .Sector(2, 0, 1, 1, 0x04).RawBlock(Ramp(256, 3))
      .Sector(2, 0, 9, 0, 0x10)
      .Sector(2, 0, 8, 2, 0x20)
      .Sector(7, 1, 3, 3, 0x40).RawBlock(Fill(1024, 0x00))
      .Sector(2, 0, 200, 9, 0x00)
      .Sector(2, 0, 201, 8, 0x00)
      .Sector(2, 0, 7, 1, 0x22)
      .Sector(2, 0, 6, 7, 0x06).RawBlock(Ramp(16384, 5));
  // In the side byte 0x81, bit 0x80 marks FM and the low bit is head 1. The second sector repeats
  // the pair 0x12 0x34, so although it is a repeat block in Teledisk it has no single fill byte
  // that an IMD record could use.
  b.Track(2, 1, 0x81)
      .Sector(1, 1, 1, 0).RawBlock(Ramp(128, 7))
      .Sector(1, 1, 2, 6).RepeatBlock(4096, 0x12, 0x34);
  b.Track(0, 3, 0);
  b.Track(1, 0, 0x80).Sector(0xFF, 0xFE, 0xF5, 2).RawBlock(Fill(512, 0xAA));
  return b.EndMarker().Build();
}

TEST(WriteImd, LaysOutHeadMapsSizeTableAndTypesAsTheFormatHasThem) {
  HeaderFields header;
  header.sides = 2;
  // Bit 0x80 of the stepping byte announces a comment block after the header, so it is set in the
  // images here that carry one.
  header.stepping = 0x80;
  // The second track mixes sizes and has IDs naming cylinder 5 and head 0 on a track at cylinder
  // 1, head 1, which forces the writer to emit both maps and a size table. The first track needs
  // none of them.
  const Bytes image = ImageBuilder(test::Checks::kComputed)
                          .Header(header)
                          .Comment(std::string_view("line one\0line two", 17))
                          .Track(3, 0, 0)
                          .Sector(0, 0, 1, 2).RawBlock(Ramp(512))
                          .Sector(0, 0, 2, 2, 0x02).RepeatBlock(256, 0xE5, 0xE5)
                          .Sector(0, 0, 3, 2, 0x20)
                          .Track(2, 1, 0x81)
                          .Sector(5, 0, 9, 0, 0x04).RawBlock(Ramp(128))
                          .Sector(1, 1, 10, 1, 0x06).RawBlock(Fill(256, 0x00))
                          .EndMarker()
                          .Build();
  const formats::FormatOutput out = WriteImd(ReadDiskImage(image));
  // A record type is 1, plus 1 for a single repeated byte, plus 2 for deleted data, plus 4 for a
  // data error; 0 means no data. Flags 0x06 over 256 zero bytes therefore give 1 + 1 + 2 + 4 = 8.
  // That sector was stored raw, so the writer looks at the contents and not at the Teledisk
  // encoding. In head byte 0xC1, 0x80 and 0x40 announce the cylinder and head maps, and the size
  // entries are low byte first: 0x80 0x00 is 128.
  const Bytes want = Join({
      Text("IMD 1.18: 01/01/2000 12:00:00\r\nline one\r\nline two\x1A"),
      // 250 kbps MFM, cylinder 0, head 0, 3 sectors of 512 bytes, IDs 1 2 3.
      {5, 0, 0, 3, 2, 1, 2, 3},
      {1}, Ramp(512), {6, 0xE5}, {0},
      // 250 kbps FM, cylinder 1, head 1 with both maps, 2 sectors, a size table.
      {2, 1, 0xC1, 2, 0xFF, 9, 10, 5, 1, 0, 1, 0x80, 0x00, 0x00, 0x01},
      {3}, Ramp(128), {8, 0x00},
  });
  EXPECT_EQ(out.bytes, want) << test::HexDiff(want, out.bytes);
  EXPECT_TRUE(out.losses.empty()) << test::LossText(out.losses);
  EXPECT_EQ(out.tracks, 2u);
  EXPECT_EQ(out.sectors, 5u);
}

TEST(ReadImd, GivesTheModelOfAFileWrittenByHand) {
  // Type 5 becomes the error flag 0x02 and type 4 the deleted flag 0x04. The second track has a
  // cylinder map but no head map, so its sector takes cylinder 40 from the map and head 0 from the
  // track. Its size entry 0x00 0x40 is 0x4000, or 16384 bytes.
  const Bytes file = Join({
      Text("IMD 1.18: 26/08/2008 22:08:01\r\nfirst\r\n\r\nthird\r\n\x1A"),
      {4, 3, 0x01, 2, 1, 7, 8},  // 300 kbps MFM, cylinder 3, head 1
      {5}, Ramp(256, 9), {2, 0x4E},
      {1, 4, 0x80, 1, 0xFF, 1, 40, 0x00, 0x40},  // 300 kbps FM, a cylinder map, one 16384-byte sector
      {4, 0x77},
  });
  const formats::ReadResult r = ReadImd(file);
  ASSERT_TRUE(r.ok()) << r.failure->code << " at " << r.failure->offset;
  EXPECT_TRUE(r.losses.empty()) << test::LossText(r.losses);
  // The same disk as a Teledisk image: 300 kbps, a drive type guessed as a
  // 1.2M drive, the comment dated 2008-08-26 22:08:01.
  HeaderFields header;
  header.data_rate = 1;
  header.sides = 2;
  header.stepping = 0x80;
  // The raw comment header holds a check word, the length 13, the year less 1900 (108), the month
  // counted from 0 (7 is August), then day and time. The 13 characters of text take in the
  // literal's own terminating zero, which stands for the line break after "third".
  const Bytes same = ImageBuilder()
                         .Header(header)
                         .Raw({0, 0, 13, 0, 108, 7, 26, 22, 8, 1})
                         .Raw(Text(std::string_view("first\0\0third", 13)))
                         .Track(2, 3, 1)
                         .Sector(3, 1, 7, 1, 0x02).RawBlock(Ramp(256, 9))
                         .Sector(3, 1, 8, 1, 0x00).RawBlock(Fill(256, 0x4E))
                         .Track(1, 4, 0x80)
                         .Sector(40, 0, 1, 7, 0x04).RawBlock(Fill(16384, 0x77))
                         .EndMarker()
                         .Build();
  EXPECT_EQ(ModelText(r.disk), ModelText(ReadDiskImage(same)));
  EXPECT_EQ(r.disk.header.fields.drive_type, 2);
  // The model is one the Teledisk writer takes and a load reads.
  const DiskImage again = ReadDiskImage(TelediskImageBytes(r.disk, {}));
  EXPECT_TRUE(again.loads);
  EXPECT_TRUE(again.mismatches.empty());
  EXPECT_EQ(ModelText(again), ModelText(r.disk));
}

TEST(Imd, EveryFlagMixedSizesFmAndOddIdsComeBackAsAnImdKeepsThem) {
  const DiskImage disk = ReadDiskImage(EveryFlagImage());
  ASSERT_TRUE(disk.loads);
  const formats::FormatOutput out = WriteImd(disk);
  // Each entry gives the loss, the track index, the sector's index on that track and its ID. Size
  // code 9 is lost because 128 << 9 is 65536, too big for a two-byte size entry, while code 8
  // gives 32768 and fits, so sector 201 is not listed. Sector 7 is marked as bad and as having no
  // data; record type 0 says only that data is absent, so the error mark goes.
  const std::vector<LossEntry> want_losses = {
      {Loss::kDuplicateMark, 0, 0, 5},    {Loss::kSkippedMark, 0, 3, 9},  {Loss::kSectorWithoutId, 0, 5, 3},
      {Loss::kSizeCode, 0, 6, 200},       {Loss::kMarkWithoutData, 0, 8, 7},
  };
  EXPECT_EQ(test::LossText(out.losses), test::LossText(want_losses));
  const formats::ReadResult back = ReadImd(out.bytes);
  ASSERT_TRUE(back.ok()) << back.failure->code << " at " << back.failure->offset;
  EXPECT_TRUE(back.losses.empty()) << test::LossText(back.losses);
  // The full views would differ because of the losses just listed, so both sides are reduced to
  // what an IMD file can hold.
  EXPECT_EQ(ModelText(back.disk, ModelView::kAsImdKeepsIt), ModelText(disk, ModelView::kAsImdKeepsIt));
  // Written as Teledisk again, it loads as it was read.
  const DiskImage td0 = ReadDiskImage(TelediskImageBytes(back.disk, {}));
  EXPECT_TRUE(td0.loads);
  EXPECT_EQ(ModelText(td0, ModelView::kAsImdKeepsIt), ModelText(disk, ModelView::kAsImdKeepsIt));
  // Writing what was read back loses nothing more and gives the same file.
  const formats::FormatOutput twice = WriteImd(back.disk);
  EXPECT_TRUE(twice.losses.empty()) << test::LossText(twice.losses);
  EXPECT_EQ(twice.bytes, out.bytes);
}

TEST(Imd, ModesStandForTheRateAndDensity) {
  struct Case {
    std::uint8_t header_rate, side;
    std::uint8_t mode;
  };
  // FM can be signalled by bit 0x80 of the track's side byte or of the header's data rate. Both
  // routes have to reach the same mode: {0x00, 0x80} and {0x80, 0x00} give mode 2.
  const Case cases[] = {
      {0x00, 0x00, 5}, {0x01, 0x00, 4}, {0x02, 0x00, 3},  // MFM 250, 300, 500
      {0x00, 0x80, 2}, {0x01, 0x80, 1}, {0x02, 0x80, 0},  // FM by the track's side byte
      {0x80, 0x00, 2}, {0x82, 0x00, 0},                   // FM by the header
  };
  for (const Case& c : cases) {
    // The cast makes the trace print a number; a byte-sized integer would be streamed as a
    // character.
    SCOPED_TRACE(int(c.mode));
    HeaderFields header;
    header.data_rate = c.header_rate;
    const Bytes image = ImageBuilder(test::Checks::kComputed)
                            .Header(header)
                            .Track(1, 0, c.side)
                            .Sector(0, 0, 1, 0).RawBlock(Ramp(128))
                            .EndMarker()
                            .Build();
    const formats::FormatOutput out = WriteImd(ReadDiskImage(image));
    // Counted from the end because the text head varies in length: 5 bytes of track head, 1 of
    // sector map, 1 of record type and 128 of data. If the output were shorter than that, the
    // unsigned subtraction would wrap to a huge value, which the next assertion catches before the
    // index is used.
    const std::size_t track = out.bytes.size() - 5 - 1 - 1 - 128;
    ASSERT_LT(track, out.bytes.size());
    EXPECT_EQ(out.bytes[track], c.mode);
    const formats::ReadResult back = ReadImd(out.bytes);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back.disk.tracks.size(), 1u);
    const bool fm = c.mode < 3;
    EXPECT_EQ(back.disk.tracks[0].single_density(), fm);
    // Modes run from 500 down to 250 kbps within each density, the reverse of the header's rate
    // codes. Mode 5 gives 2 - 2 = 0, and mode 0 gives 2 | 0x80 = 0x82. FM comes back in the
    // header's bit even when it started in the side byte.
    EXPECT_EQ(back.disk.header.fields.data_rate, (2 - c.mode % 3) | (fm ? 0x80 : 0));
  }
  // A rate code Teledisk does not define is written as 250 kbps, and said.
  HeaderFields odd;
  odd.data_rate = 0x03;
  const Bytes image = ImageBuilder().Header(odd).Track(0, 0, 0).EndMarker().Build();
  const formats::FormatOutput out = WriteImd(ReadDiskImage(image));
  ASSERT_GE(out.bytes.size(), 5u);
  // The only track is empty, so the file ends with its five-byte head and the mode is the fifth
  // byte from the end.
  EXPECT_EQ(out.bytes[out.bytes.size() - 5], 5) << "250 kbps MFM";
  EXPECT_EQ(test::LossText(out.losses), test::LossText({{Loss::kDataRate, formats::kWholeDisk, formats::kWholeTrack, 3}}));
}

TEST(Imd, TracksOfSeveralRatesKeepTheMostCommonAndNameTheOthers) {
  // The modes are 500 kbps MFM, 250 MFM twice and 500 FM, the last on head 1. The model has one
  // rate for the whole disk, so 250 is kept and tracks 0 and 3 are reported, with their rate in
  // kbps as the value. That single track on head 1 is enough to make the disk two-sided.
  const Bytes file = Join({Text("IMD 1.18: 01/01/2000 00:00:00\x1A"), {3, 0, 0, 0, 0}, {5, 1, 0, 0, 0},
                           {5, 2, 0, 0, 0}, {0, 3, 1, 0, 0}});
  const formats::ReadResult r = ReadImd(file);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.disk.header.fields.data_rate, 0);
  EXPECT_EQ(r.disk.header.fields.sides, 2);
  EXPECT_EQ(test::LossText(r.losses),
            test::LossText({{Loss::kDataRate, 0, formats::kWholeTrack, 500}, {Loss::kDataRate, 3, formats::kWholeTrack, 500}}));
  EXPECT_FALSE(r.disk.comment) << "a head without text gives no comment";
}

TEST(Imd, SizesTheModelCannotHoldAreLeftOutAndNamed) {
  // A size table of 1000 (not 128 << n), 32768 with data, 32768 without and 128.
  const Bytes file = Join({Text("IMD 1.18: 01/01/2000 00:00:00\x1A"),
                           {5, 0, 0, 4, 0xFF, 1, 2, 3, 4, 0xE8, 0x03, 0x00, 0x80, 0x00, 0x80, 0x80, 0x00},
                           {1}, Fill(1000, 1), {2, 0x33}, {0}, {2, 0x44}});
  const formats::ReadResult r = ReadImd(file);
  ASSERT_TRUE(r.ok()) << r.failure->code << " at " << r.failure->offset;
  EXPECT_EQ(test::LossText(r.losses), test::LossText({{Loss::kSectorSize, 0, 0, 1}, {Loss::kSectorSize, 0, 1, 2}}));
  ASSERT_EQ(r.disk.tracks.size(), 1u);
  ASSERT_EQ(r.disk.tracks[0].sectors.size(), 2u);
  // 32768 is 128 << 8, so the size itself can be held as a code; it is the data of that length
  // that cannot. ID 3, which has no data, is therefore kept and ID 2 is dropped.
  EXPECT_EQ(r.disk.tracks[0].sectors[0].size_code, 8);
  EXPECT_FALSE(r.disk.tracks[0].sectors[0].has_data);
  EXPECT_EQ(r.disk.tracks[0].sectors[1].id_sector, 4);
}

TEST(Imd, CommentDateAndTextAsTheyCanBeWritten) {
  // Returns the head up to, but without, the first 0x1A, the byte that ends an IMD head. The
  // expected strings therefore never show it.
  const auto head_of = [](const formats::FormatOutput& out) {
    const auto end = std::find(out.bytes.begin(), out.bytes.end(), 0x1A);
    return std::string(out.bytes.begin(), end);
  };
  HeaderFields header;
  header.stepping = 0x80;
  // A comment header as stored: 2015-10-07 13:32:03, and a text with a 0x1A.
  const Bytes dated = ImageBuilder(test::Checks::kComputed)
                          .Header(header)
                          .Raw({0, 0, 8, 0, 115, 9, 7, 13, 32, 3})
                          .Raw({'a', 'b', 0, 'c', 0x1A, 'd', 0, 'e'})
                          .EndMarker()
                          .Build();
  const DiskImage disk = ReadDiskImage(dated);
  ASSERT_TRUE(disk.comment);
  formats::FormatOutput out = WriteImd(disk);
  EXPECT_EQ(head_of(out), "IMD 1.18: 07/10/2015 13:32:03\r\nab\r\nc");
  // A 0x1A inside the text would end the head early for a reader, so the text is expected to stop
  // at "c" and the cut is reported.
  EXPECT_EQ(test::LossText(out.losses), test::LossText({{Loss::kCommentText}}));

  // Without a comment: the date given, or the fixed one.
  const Bytes plain = ImageBuilder().Header().EndMarker().Build();
  EXPECT_EQ(head_of(WriteImd(ReadDiskImage(plain))), "IMD 1.18: 01/01/1980 00:00:00\r\n");
  formats::ImdWriteOptions options;
  options.date = {2026, 12, 24, 8, 5, 9};
  EXPECT_EQ(head_of(WriteImd(ReadDiskImage(plain), options)), "IMD 1.18: 24/12/2026 08:05:09\r\n");
  // Replaced: the text given, dated as given; none gives no text.
  options.replace_comment = true;
  // The ten characters end with a zero, and each zero becomes CR LF: the pair after "new" gives an
  // empty line, and the last one a closing break. The disk's own comment, with its 0x1A, is not
  // used here, so there is no loss to report.
  options.comment_text = Text(std::string_view("new\0\0text\0", 10));
  out = WriteImd(disk, options);
  EXPECT_EQ(head_of(out), "IMD 1.18: 24/12/2026 08:05:09\r\nnew\r\n\r\ntext\r\n");
  EXPECT_TRUE(out.losses.empty());
  options.comment_text.clear();
  EXPECT_EQ(head_of(WriteImd(disk, options)), "IMD 1.18: 24/12/2026 08:05:09\r\n");

  // A stored month of 12 (the 13th) is no date: the fallback is written, and said.
  const Bytes bad_date = ImageBuilder(test::Checks::kComputed)
                             .Header(header)
                             .Raw({0, 0, 1, 0, 100, 12, 1, 0, 0, 0})
                             .Raw({'x'})
                             .EndMarker()
                             .Build();
  out = WriteImd(ReadDiskImage(bad_date));
  EXPECT_EQ(head_of(out), "IMD 1.18: 01/01/1980 00:00:00\r\nx");
  EXPECT_EQ(test::LossText(out.losses), test::LossText({{Loss::kCommentDate}}));

  // Read back: each CR LF a zero byte, every other byte kept, trailing
  // breaks too; dates that do not parse are the fallback, and a loss.
  struct Head {
    const char* text;
    int year, month, day;
    std::string_view comment;
    bool date_lost;
  };
  using namespace std::string_view_literals;
  // The years probe the range of a stored date, whose year is one byte counted from 1900: 2155 is
  // 1900 + 255 and still fits, 1899 does not. In a failed row only the date is replaced by 1
  // January 1980; the text after the first line is still kept. A lone CR or LF is ordinary text,
  // and only the pair becomes a zero.
  const Head heads[] = {
      {"IMD 1.18: 02/03/2004 05:06:07\r\none\ntwo\rthree\r\n\r\n", 2004, 3, 2, "one\ntwo\rthree\0\0"sv, false},
      {"IMD 1.17: 2/3/2004 5:06:07\r\nx", 1980, 1, 1, "x", true},
      {"IMD 1.18: 31/12/1899 00:00:00\r\nx", 1980, 1, 1, "x", true},
      {"IMD 1.18: 32/12/2000 00:00:00\r\nx", 1980, 1, 1, "x", true},
      {"IMD 1.18: 31/12/2155 23:59:59\r\n\r\nx", 2155, 12, 31, "\0x"sv, false},
      {"IMD 1.18\r\nx", 1980, 1, 1, "x", true},
  };
  for (const Head& h : heads) {
    SCOPED_TRACE(h.text);
    const formats::ReadResult r = ReadImd(Join({Text(h.text), {0x1A}}));
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.disk.comment);
    EXPECT_EQ(r.disk.comment->time.year, h.year);
    EXPECT_EQ(r.disk.comment->time.month, h.month);
    EXPECT_EQ(r.disk.comment->time.day, h.day);
    EXPECT_EQ(r.disk.comment->text, Text(h.comment));
    EXPECT_EQ(test::LossText(r.losses), test::LossText(h.date_lost ? formats::Losses{{Loss::kCommentDate}} : formats::Losses{}));
  }
}

TEST(ReadImd, BadInputGivesItsErrorAndWhere) {
  const Bytes head = Text("IMD 1.18: 01/01/2000 00:00:00\r\n\x1A");
  const std::size_t h = head.size();
  struct Case {
    const char* what;
    Bytes file;
    ImdError error;
    std::size_t offset;
  };
  // Offsets point at the offending byte, counted from h, where the first track head starts: mode
  // at h, head at h + 2, size code at h + 4. In the last row two IDs and a valid type 0 come
  // first, so the bad type is at h + 5 + 2 + 1 = h + 8. Head 0xE1 without its map bits is 0x21,
  // which is no head number. The 0xFE row has no sectors, so the size code has to be checked even
  // when nothing uses it.
  const Case cases[] = {
      {"empty", {}, ImdError::kSignature, 0},
      {"another signature", Text("IMG 1.18: \x1A"), ImdError::kSignature, 0},
      {"no end of head", Text("IMD 1.18: 01/01/2000"), ImdError::kNoHeadEnd, 20},
      {"mode 6", Join({head, {6, 0, 0, 0, 0}}), ImdError::kBadMode, h},
      {"mode 0xFF", Join({head, {0xFF, 0, 0, 0, 0}}), ImdError::kBadMode, h},
      {"head 2", Join({head, {5, 0, 2, 0, 0}}), ImdError::kBadHead, h + 2},
      {"head 0x21 beside the map bits", Join({head, {5, 0, 0xE1, 0, 0}}), ImdError::kBadHead, h + 2},
      {"size code 7", Join({head, {5, 0, 0, 1, 7, 1, 1}}), ImdError::kBadSizeCode, h + 4},
      {"size code 0xFE", Join({head, {5, 0, 0, 0, 0xFE}}), ImdError::kBadSizeCode, h + 4},
      {"type 9", Join({head, {5, 0, 0, 1, 0, 1, 9}}), ImdError::kBadSectorType, h + 6},
      {"type 0xFF", Join({head, {5, 0, 0, 2, 0, 1, 2, 0, 0xFF}}), ImdError::kBadSectorType, h + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const formats::ReadResult r = ReadImd(c.file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure->code, static_cast<int>(c.error));
    EXPECT_EQ(r.failure->offset, c.offset);
    // A failure gives up the whole disk, unlike a file that merely ends early, where the tracks
    // read so far are kept.
    EXPECT_TRUE(r.disk.tracks.empty());
  }
  // The same bytes whole read.
  EXPECT_TRUE(ReadImd(head).ok());
  EXPECT_TRUE(ReadImd(Join({head, {5, 0, 0, 1, 0, 1, 2, 0}, {5, 1, 0, 0, 0}})).ok());
}

TEST(ReadImd, AFileCutShortIsReadAsFarAsItGoes) {
  const Bytes head = Text("IMD 1.18: 01/01/2000 00:00:00\r\n\x1A");
  const Bytes track0 = {5, 0, 0, 1, 0, 1, 2, 0xE5};  // one repeated sector, whole
  using Record = Salvage::Record;
  constexpr std::size_t kNone = Salvage::kNone;
  struct Case {
    const char* what;
    Bytes file;
    Record record;
    std::size_t tracks;   // kept
    std::size_t sector;   // the salvage's
    std::size_t lost;     // sectors of its track
    std::uint32_t partial;  // bytes read of a partial last sector, or 0
  };
  // A track whose head or maps are incomplete is dropped, since its sectors cannot be placed. Once
  // those are whole the track is kept, even if all its sectors are missing, and the absent ones
  // are counted as lost. A sector that has some of its data is kept as partial and not counted: in
  // that row 100 of 128 bytes were present.
  const Case cases[] = {
      {"track head cut short", Join({head, {5, 0, 0, 1}}), Record::kTrackHeader, 0, kNone, 0, 0},
      {"sector map cut short", Join({head, {5, 0, 0, 2, 0, 1}}), Record::kTrackHeader, 0, kNone, 0, 0},
      {"cylinder map cut short", Join({head, {5, 0, 0x80, 2, 0, 1, 2, 0}}), Record::kTrackHeader, 0, kNone, 0, 0},
      {"head map cut short", Join({head, {5, 0, 0x40, 1, 0, 1}}), Record::kTrackHeader, 0, kNone, 0, 0},
      {"size table cut short", Join({head, {5, 0, 0, 1, 0xFF, 1, 0x80}}), Record::kTrackHeader, 0, kNone, 0, 0},
      {"no sector record", Join({head, {5, 0, 0, 2, 0, 1, 2, 2, 0xE5}}), Record::kOther, 1, kNone, 1, 0},
      {"data cut short", Join({head, {5, 0, 0, 1, 0, 1, 1}, Fill(100, 0x4E)}), Record::kSectorData, 1, 0, 0, 100},
      {"repeated byte missing", Join({head, {5, 0, 0, 1, 0, 1, 2}}), Record::kOther, 1, kNone, 1, 0},
      {"second track cut short", Join({head, track0, {5, 1}}), Record::kTrackHeader, 1, kNone, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const formats::ReadResult r = ReadImd(c.file);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.disk.salvage.has_value());
    const Salvage& s = *r.disk.salvage;
    EXPECT_EQ(s.cause, Salvage::Cause::kCutShort);
    EXPECT_EQ(s.record, c.record);
    // Where the record began does not matter here: the offset is the end of the file in each case.
    EXPECT_EQ(s.offset, c.file.size());
    EXPECT_EQ(s.sector, c.sector);
    EXPECT_EQ(s.sectors_lost, c.lost);
    ASSERT_EQ(r.disk.tracks.size(), c.tracks);
    if (c.partial != 0) {
      const SectorInfo& sector = r.disk.tracks.back().sectors.back();
      EXPECT_TRUE(sector.partial);
      EXPECT_EQ(sector.data_read, c.partial);
      // A partial sector is flagged as a data error, so its padded contents are not mistaken for a
      // good read.
      EXPECT_EQ(sector.marked_flags() & kFlagCrcError, kFlagCrcError);
      const auto data = r.disk.Data(sector);
      // The data keeps the sector's full length, with zeros for the 128 - 100 = 28 bytes that were
      // not in the file.
      ASSERT_EQ(data.size(), 128u);
      EXPECT_EQ(std::count(data.begin(), data.begin() + 100, 0x4E), 100);
      EXPECT_EQ(std::count(data.begin() + 100, data.end(), 0), 28);
    }
  }
}

TEST(ReadImd, DataPastTheLoadsLimitIsRefused) {
  // 255 sectors of 16384 bytes a track, one byte each: 4 MiB a track of 775 bytes.
  Bytes track = {5, 0, 0, 255, 0xFF};
  for (int i = 0; i < 255; ++i) track.push_back(static_cast<std::uint8_t>(i));
  for (int i = 0; i < 255; ++i) track.insert(track.end(), {0x00, 0x40});
  for (int i = 0; i < 255; ++i) track.insert(track.end(), {2, 0xE5});
  Bytes file = Text("IMD 1.18: 01/01/2000 00:00:00\x1A");
  for (int t = 0; t < 17; ++t) file.insert(file.end(), track.begin(), track.end());
  const formats::ReadResult r = ReadImd(file);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure->code, static_cast<int>(ImdError::kTooLarge));
  // A track expands to 255 * 16384 = 4,177,920 bytes. Sixteen of them, 66,846,720 bytes, are
  // accepted, and the seventeenth, index 16, would bring the total to 71,024,640.
  EXPECT_EQ(r.failure->track, 16u);
}

TEST(ReadImd, TracksPastTheCapAreDamageAndThoseBeforeAreKept) {
  // Empty tracks, five bytes each, after one with a sector.
  const Bytes head = Text("IMD 1.18: 01/01/2000 00:00:00\x1A");
  Bytes file = Join({head, {5, 0, 0, 1, 0, 1, 2, 0xE5}});
  const std::size_t first_empty = file.size();
  for (std::size_t t = 0; t < 2 * kMaxTracks; ++t) file.insert(file.end(), {5, 1, 0, 0, 0});
  const formats::ReadResult r = ReadImd(file);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.disk.tracks.size(), kMaxTracks);
  EXPECT_EQ(r.disk.sector_count(), 1u);
  ASSERT_TRUE(r.disk.tracks_past_limit);
  // The track with a sector takes one place under the cap, so kMaxTracks - 1 empty ones still fit.
  // The offset reported is where the first track beyond them starts, five bytes for each one kept.
  EXPECT_EQ(*r.disk.tracks_past_limit, first_empty + 5 * (kMaxTracks - 1));
  // Up to the cap there is no such damage.
  file.resize(first_empty + 5 * (kMaxTracks - 1));
  EXPECT_FALSE(ReadImd(file).disk.tracks_past_limit);
}

using Source = test::NamedImage;

std::vector<Source> Sources() {
  return test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0");
}

TEST(Imd, RealImagesGoToImdAndBackToTeledisk) {
  for (const Source& source : Sources()) {
    SCOPED_TRACE(source.name);
    const DiskImage disk = ReadDiskImage(source.image);
    ASSERT_TRUE(disk.loads);
    const formats::FormatOutput out = WriteImd(disk);
    // Only the sectors recorded without an ID are lost.
    std::size_t without_id = 0;
    for (const TrackInfo& track : disk.tracks) {
      // Flag 0x40 marks a sector recorded without an ID. An IMD sector is listed by its ID, so
      // these cannot be written, and each must account for exactly one loss.
      for (const SectorInfo& s : track.sectors) without_id += (s.flags & 0x40) != 0;
    }
    EXPECT_EQ(out.losses.size(), without_id) << test::LossText(out.losses);
    for (const LossEntry& e : out.losses) EXPECT_EQ(e.what, Loss::kSectorWithoutId);
    const formats::ReadResult back = ReadImd(out.bytes);
    ASSERT_TRUE(back.ok()) << back.failure->code << " at " << back.failure->offset;
    EXPECT_TRUE(back.losses.empty()) << test::LossText(back.losses);
    const DiskImage td0 = ReadDiskImage(TelediskImageBytes(back.disk, {}));
    ASSERT_TRUE(td0.loads);
    // The rewritten image has to agree with its own stored checks as well as load.
    EXPECT_TRUE(td0.mismatches.empty());
    EXPECT_EQ(ModelText(td0, ModelView::kAsImdKeepsIt), ModelText(disk, ModelView::kAsImdKeepsIt));
  }
}

}  // namespace
}  // namespace td0
