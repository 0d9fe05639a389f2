/*
 * Hands "DISK" blobs to the Teledisk writer and checks the image bytes, or the WriteProblem and an
 * empty output when the blob is refused. Records are made with Rec and NoData, packed by
 * MakeDiskBlob and written through WriteBlob, which runs each blob through two kinds of stream and
 * wants the same outcome from both. The result is compared byte by byte or taken apart by Walk,
 * which also verifies the check values. Between them the cases fix the rules for sorting,
 * duplicates, sector sizes and density. The last tests use TelediskWriter directly: it surveys the
 * records on construction, and WriteTo then writes them.
 */
#include "teledisk/blob_writer.h"

#include <gtest/gtest.h>

#include <numeric>

#include "container/container.h"
#include "stream/byte_order.h"
#include "stream/memory_stream.h"
#include "teledisk/blob_reader.h"
#include "tests/support/piecewise_view.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"
#include "tests/support/image_walk.h"

namespace td0 {
namespace {

using test::Bytes;
using test::Fill;
using test::ParsedRecord;
using test::PiecewiseView;
using test::Ramp;

// A record as the host may hand it over; ID fields follow the track unless given.
ParsedRecord Rec(std::uint8_t cylinder, std::uint8_t side, std::uint8_t sector, Bytes data,
                 std::uint8_t size_code = 0) {
  ParsedRecord r;
  // The length is taken before `data` is moved away in the next line; the other way round it would
  // come out as 0. It has 16 bits, so 65535 bytes is the most a record can hold.
  r.head = {cylinder, side, cylinder, side, sector, size_code, static_cast<std::uint16_t>(data.size())};
  r.data = std::move(data);
  return r;
}

// A record with length 0: the sector is known to the host, but has no contents to write.
ParsedRecord NoData(std::uint8_t cylinder, std::uint8_t side, std::uint8_t sector) {
  return Rec(cylinder, side, sector, {});
}

// `image` is whatever reached the output stream, and it is empty when the write was refused.
struct Written {
  WriteProblem problem;
  Bytes image;
};

// Writes the "DISK" chunk of `blob` as SaveSpectrum does: from just past
// ChunkSize; from bytes in memory and piece by piece alike.
Written WriteBlob(const Bytes& blob) {
  // Both streams start at the same place, and the writer must leave them at the same place too. A
  // difference between the two runs points to code that relies on the input lying in one piece of
  // memory.
  MemoryView input(blob);
  input.SetPosition(kChunkHeadSize);
  MemoryStream output;
  const WriteProblem problem = WriteTeledisk(output, input);
  PiecewiseView piecewise(blob);
  piecewise.SetPosition(kChunkHeadSize);
  MemoryStream piecewise_output;
  EXPECT_EQ(WriteTeledisk(piecewise_output, piecewise), problem);
  EXPECT_EQ(Bytes(piecewise_output.Data().begin(), piecewise_output.Data().end()),
            Bytes(output.Data().begin(), output.Data().end()));
  EXPECT_EQ(piecewise.Position(), input.Position());
  return {problem, output.Take()};
}

Written Write(const std::vector<ParsedRecord>& records) { return WriteBlob(test::MakeDiskBlob(records)); }

// Every image passed here must end with the end marker and carry correct check values. The
// mismatches are compared with an empty list so that a failure prints which ones they are.
test::WalkedImage Walk(const Bytes& image) {
  test::WalkedImage walked = test::WalkImage(image);
  EXPECT_EQ(walked.status, test::WalkedImage::kOk);
  EXPECT_TRUE(walked.ended_at_marker);
  EXPECT_EQ(test::CheckMismatches(walked), std::vector<std::string>{});
  return walked;
}

// A track header whose sector count is FF. That value is taken by the end marker, so a real track
// cannot have 255 sectors.
const Bytes kEndOfImage = {0xFF, 0x00, 0x00, 0x00};

// Records without data write neither sectors nor tracks, so a disk made of them alone equals one
// with no records at all. The tenth header byte, the number of sides, is still 1, and the two
// bytes after it are the header's check.
TEST(WriteTeledisk, AnEmptyDiskIsSixteenBytes) {
  const Bytes want = {0x54, 0x44, 0x00, 0x00, 0x15, 0x00, 0x02, 0x00, 0x00, 0x01, 0xCC, 0x3A,  // header
                      0xFF, 0x00, 0x00, 0x00};                                                  // end
  for (const auto& records : {std::vector<ParsedRecord>{}, {NoData(0, 0, 1), NoData(3, 0, 2)}}) {
    const Written w = Write(records);
    EXPECT_EQ(w.problem, WriteProblem::kNone);
    EXPECT_EQ(w.image, want) << test::HexDiff(want, w.image);
  }
}

TEST(WriteTeledisk, WritesTheTrackSortedWithItsChecks) {
  Bytes ascending(128);
  std::iota(ascending.begin(), ascending.end(), std::uint8_t{0});
  // Sector 2 is handed over first, yet sector 1 has to lead in the image.
  const Written w = Write({Rec(0, 0, 2, ascending), Rec(0, 0, 1, Fill(128, 0xE5))});
  ASSERT_EQ(w.problem, WriteProblem::kNone);
  Bytes want = {0x54, 0x44, 0x00, 0x00, 0x15, 0x00, 0x02, 0x00, 0x00, 0x01, 0xCC, 0x3A,  // header
                0x02, 0x00, 0x00, 0x28,                                                  // track 0/0, 2 sectors
                0x00, 0x00, 0x01, 0x00, 0x00, 0xD1, 0x81, 0x00, 0x00};                   // sector 1
  want.insert(want.end(), 128, 0xE5);
  want.insert(want.end(), {0x00, 0x00, 0x02, 0x00, 0x00, 0x4C, 0x81, 0x00, 0x00});       // sector 2
  want.insert(want.end(), ascending.begin(), ascending.end());
  want.insert(want.end(), kEndOfImage.begin(), kEndOfImage.end());
  EXPECT_EQ(w.image, want) << test::HexDiff(want, w.image);
}

// The eight records arrive in no useful order and fall into five tracks. The side ranks below the
// cylinder, so 0/1 comes before 1/0. Sectors of different sizes share track 1/1, and the size has
// no say in their order.
TEST(WriteTeledisk, SortsTracksByCylinderThenSideAndSectorsByNumber) {
  const Written w = Write({Rec(2, 0, 9, Ramp(128)), Rec(1, 1, 3, Ramp(256)), Rec(1, 1, 1, Ramp(128)),
                           Rec(0, 1, 5, Ramp(128)), Rec(1, 0, 2, Ramp(512)), Rec(0, 0, 7, Ramp(128)),
                           Rec(0, 0, 4, Ramp(128)), Rec(1, 1, 2, Ramp(128))});
  ASSERT_EQ(w.problem, WriteProblem::kNone);
  const auto walked = Walk(w.image);
  std::vector<std::string> layout;
  for (const auto& track : walked.tracks) {
    std::string line = std::to_string(track.cylinder) + "/" + std::to_string(track.side) + ":";
    for (const auto& s : track.sectors) line += " " + std::to_string(s.id_sector);
    EXPECT_EQ(track.sector_count, track.sectors.size());
    layout.push_back(line);
  }
  EXPECT_EQ(layout, (std::vector<std::string>{"0/0: 4 7", "0/1: 5", "1/0: 2", "1/1: 1 2 3", "2/0: 9"}));
  EXPECT_EQ(walked.header[9], 2);
}

// Duplicates are told by track and sector number, not by the ID: the later sector 5 has ID
// cylinder 9 and still replaces the first, bringing its own ID along. Sector 6 keeps its CC bytes.
TEST(WriteTeledisk, OfDuplicatesTheLastIsWrittenAndCountedOnce) {
  ParsedRecord later = Rec(0, 0, 5, Fill(128, 0xBB));
  later.head.id_cylinder = 9;
  // The track's records are split by another track's: still one track.
  const Written w = Write({Rec(0, 0, 5, Fill(128, 0xAA)), Rec(0, 0, 6, Fill(128, 0xCC)), Rec(1, 0, 1, Ramp(128)),
                           later, NoData(0, 0, 6)});
  ASSERT_EQ(w.problem, WriteProblem::kNone);
  const auto walked = Walk(w.image);
  ASSERT_EQ(walked.tracks.size(), 2u);
  const auto& track = walked.tracks[0];
  EXPECT_EQ(track.sector_count, 2);
  ASSERT_EQ(track.sectors.size(), 2u);
  EXPECT_EQ(track.sectors[0].id_cylinder, 9);
  EXPECT_EQ(track.sectors[0].data, Fill(128, 0xBB));
  // A later record without data does not replace one with data.
  EXPECT_EQ(track.sectors[1].data, Fill(128, 0xCC));
}

// Sides are counted over all records, before those without data are dropped. The header says 2 and
// its check changes accordingly, although one track on side 0 is all that gets written.
TEST(WriteTeledisk, SideOneWithoutDataStillCountsForSides) {
  const Written w = Write({Rec(0, 0, 1, Ramp(128)), NoData(0, 1, 1), NoData(1, 1, 2)});
  ASSERT_EQ(w.problem, WriteProblem::kNone);
  EXPECT_EQ(Bytes(w.image.begin() + 9, w.image.begin() + 12), (Bytes{0x02, 0xE2, 0x7B}));
  const auto walked = Walk(w.image);
  ASSERT_EQ(walked.tracks.size(), 1u);
  EXPECT_EQ(walked.tracks[0].side, 0);
}

TEST(WriteTeledisk, TrackHeadersCarryCountCylinderSideAndCheck) {
  struct Case {
    std::uint8_t sectors, cylinder, side;
    Bytes want;
  };
  for (const Case& c : {Case{9, 0, 0, {0x09, 0x00, 0x00, 0x34}}, Case{16, 39, 1, {0x10, 0x27, 0x01, 0xF1}}}) {
    std::vector<ParsedRecord> records;
    // Sectors are added from the highest number down, so sorting is needed here as well. The test
    // against 1 ends the loop at 0, before the unsigned counter could wrap to 255.
    for (std::uint8_t s = c.sectors; s >= 1; --s) records.push_back(Rec(c.cylinder, c.side, s, Ramp(256, s)));
    const Written w = Write(records);
    ASSERT_EQ(w.problem, WriteProblem::kNone);
    // The first track header directly follows the 12 header bytes. 39 is 0x27 and 16 is 0x10; the
    // fourth byte is the check of the three before it.
    EXPECT_EQ(Bytes(w.image.begin() + 12, w.image.begin() + 16), c.want);
    Walk(w.image);
  }
}

// The length is rounded up to a multiple of 128, then down to the nearest 128 << n. So 300 becomes
// 384 and then 256, and its last 44 bytes are lost, while 385 becomes 512 and is padded with 127
// zeros. The table takes both sides of each step; 32640 is the longest that still fits, as 16384
// bytes with size code 7.
TEST(WriteTeledisk, SizeComesFromDataLengthRoundedUpThenDown) {
  struct Case {
    std::uint16_t length;
    std::uint8_t record_size_code;  // never looked at
    std::uint8_t size_code;
  };
  const Case cases[] = {{1, 0, 0},     {128, 3, 0},    {129, 0, 1},    {300, 0, 1},     {384, 1, 1},
                        {385, 0, 2},   {512, 4, 2},    {896, 2, 2},    {897, 0, 3},     {1920, 3, 3},
                        {1921, 0, 4},  {3968, 4, 4},   {3969, 0, 5},   {8064, 4, 5},    {8065, 4, 6},
                        {16256, 4, 6}, {16257, 4, 7},  {16384, 4, 7},  {32640, 4, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes data = Ramp(c.length, 1);
    const Written w = Write({Rec(0, 0, 1, data, c.record_size_code)});
    ASSERT_EQ(w.problem, WriteProblem::kNone);
    const std::size_t size = std::size_t{128} << c.size_code;
    // Header, track header, sector header with its block's three lead bytes, data and end marker.
    // `lead` points past the first two, to offset 16.
    ASSERT_EQ(w.image.size(), 12 + 4 + 9 + size + 4);
    const std::uint8_t* lead = w.image.data() + 16;
    EXPECT_EQ(lead[3], c.size_code);
    EXPECT_EQ(lead[4], 0) << "Flags";
    EXPECT_EQ(GetLe16(lead + 6), size + 1) << "BlockLength";
    EXPECT_EQ(lead[8], 0) << "Encoding";
    // The data cut to the sector, or padded with zeros up to it.
    Bytes want(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(size, c.length)));
    want.resize(size, 0);
    EXPECT_EQ(Bytes(lead + 9, lead + 9 + size), want);
    Walk(w.image);
  }
}

// The track header takes cylinder 3 and side 1 from where the sector was found, while the sector
// header repeats its ID, 7 and 0. Mixing up the two would go unnoticed in tests where both agree.
// Sector 200 is 0xC8.
TEST(WriteTeledisk, WritesIdFieldsAsTheyAre) {
  ParsedRecord r = Rec(3, 1, 200, Fill(128, 0));
  r.head.id_cylinder = 7;
  r.head.id_side = 0;
  const Written w = Write({r});
  ASSERT_EQ(w.problem, WriteProblem::kNone);
  const Bytes want = {0x01, 0x03, 0x01, 0x98,  // track 3/1, its check
                      0x07, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x81, 0x00, 0x00};  // all zeros: check 00
  EXPECT_EQ(Bytes(w.image.begin() + 12, w.image.begin() + 25), want);
}

TEST(WriteTeledisk, ReadsOnlyTheDiskChunksRecords) {
  const Bytes blob = test::MakeDiskBlob(std::vector{Rec(0, 0, 1, Ramp(128)), Rec(0, 1, 2, Ramp(256))});
  const Bytes want = WriteBlob(blob).image;

  // Offsets 8 to 11 hold the last four bytes of the prefix. The writer has to step over them
  // without judging their value.
  Bytes other_prefix = blob;
  other_prefix[8] = 0x00;
  other_prefix[11] = 0x99;
  // What follows the terminator is not read, a well-formed record included.
  Bytes followed = blob;
  const Bytes more = test::MakeDiskBlob(std::vector{Rec(5, 0, 1, Ramp(128))});
  // Skipping 12 bytes leaves out the second blob's prefix, so that a record for cylinder 5
  // directly follows the first blob's FF.
  followed.insert(followed.end(), more.begin() + 12, more.end());
  // Without a terminator the records end with the input.
  Bytes unterminated(blob.begin(), blob.end() - 1);
  // ChunkSize is not consulted.
  Bytes wrong_size = blob;
  // Three bytes would not even hold a record head, so a writer that trusted this size would find
  // no sector.
  PutLe32(wrong_size.data() + 4, 3);

  for (const Bytes& b : {other_prefix, followed, unterminated, wrong_size}) {
    const Written w = WriteBlob(b);
    EXPECT_EQ(w.problem, WriteProblem::kNone);
    EXPECT_EQ(w.image, want) << test::HexDiff(want, w.image);
  }
}

TEST(WriteTeledisk, DataTheInputCutsShortIsPaddedWithZeros) {
  Bytes blob = test::MakeDiskBlob(std::vector{Rec(0, 0, 1, Ramp(256))});
  // 100 of the 256 data bytes remain. Cut data is padded, unlike a cut record head, which is
  // refused.
  blob.resize(blob.size() - 1 - 156);  // the terminator and the last 156 data bytes
  const Written w = WriteBlob(blob);
  ASSERT_EQ(w.problem, WriteProblem::kNone);
  const auto walked = Walk(w.image);
  Bytes want = Ramp(100);
  want.resize(256, 0);
  ASSERT_EQ(walked.tracks.size(), 1u);
  EXPECT_EQ(walked.tracks[0].sectors.at(0).data, want);
}

// What the format cannot carry refuses the whole write: nothing is written.
TEST(WriteTeledisk, RefusesRecordsTheFormatCannotCarry) {
  // Sector numbers run from 0, so that 256 of them still differ in one byte and none replaces
  // another.
  auto full_track = [](int count) {
    std::vector<ParsedRecord> records;
    for (int s = 0; s < count; ++s) records.push_back(Rec(4, 1, static_cast<std::uint8_t>(s), Fill(128, 1)));
    return test::MakeDiskBlob(records);
  };
  // Keeps the prefix (12), the first record (10 + 128) and `keep` bytes of the second record's
  // head, which is 10 bytes long.
  auto cut = [](std::size_t keep) {
    Bytes blob = test::MakeDiskBlob(std::vector{Rec(0, 0, 1, Ramp(128)), Rec(0, 0, 2, Ramp(128))});
    blob.resize(12 + 10 + 128 + keep);
    return blob;
  };
  struct Case {
    const char* name;
    Bytes blob;
    WriteProblem want;
  };
  // A good sector precedes the record at fault, so an empty image proves that the writer checks
  // everything before it writes its first byte.
  auto one = [](ParsedRecord r) { return test::MakeDiskBlob(std::vector{Rec(0, 0, 1, Ramp(128)), r}); };
  // Bit 7 of the side marks single density, and the rest must be 0 or 1; 0x82 and 0xFF therefore
  // fail like 2 and 0x7F. 32641 rounds up to 32768, one size code too far. 65409 rounds up to
  // 65536, which would wrap to 0 in 16 bits and pass for a tiny sector. Sides 0 and 0x80 are the
  // same track, so data in both densities there cannot share its one header.
  const Case cases[] = {
      {"side 2", one(Rec(0, 2, 1, Ramp(128))), WriteProblem::kSide},
      {"side 2 without data", one(NoData(0, 2, 1)), WriteProblem::kSide},
      {"side 0x7F", one(Rec(1, 0x7F, 1, Ramp(128))), WriteProblem::kSide},
      {"side 0x82", one(Rec(1, 0x82, 1, Ramp(128))), WriteProblem::kSide},
      {"side 0xFF", one(Rec(1, 0xFF, 1, Ramp(128))), WriteProblem::kSide},
      {"32641 bytes", one(Rec(1, 0, 1, Ramp(32641))), WriteProblem::kSectorTooLarge},
      {"65408 bytes", one(Rec(1, 0, 1, Ramp(65408))), WriteProblem::kSectorTooLarge},
      {"65409 bytes", one(Rec(1, 0, 1, Ramp(65409))), WriteProblem::kSectorTooLarge},
      {"65535 bytes", one(Rec(1, 0, 1, Ramp(65535))), WriteProblem::kSectorTooLarge},
      {"255 sectors", full_track(255), WriteProblem::kTrackFull},
      {"256 sectors", full_track(256), WriteProblem::kTrackFull},
      {"single and double density", one(Rec(0, 0x80, 2, Ramp(128))), WriteProblem::kMixedDensity},
      {"head of 1 byte", cut(1), WriteProblem::kRecordCutShort},
      {"head of 5 bytes", cut(5), WriteProblem::kRecordCutShort},
      {"head of 9 bytes", cut(9), WriteProblem::kRecordCutShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Written w = WriteBlob(c.blob);
    EXPECT_EQ(w.problem, c.want);
    EXPECT_TRUE(w.image.empty());
  }
}

// The counterparts of the refusals above: limits apply to what will be written, not to what was
// handed over. A record of 40000 bytes does no harm once a later one has replaced it, and neither
// does a second density that has no data.
TEST(WriteTeledisk, WritesWhatOnlyLooksOutOfBounds) {
  struct Case {
    const char* name;
    std::vector<ParsedRecord> records;
  };
  // 254 is the highest value for both the sector count and the cylinder, since FF in either place
  // ends the image.
  std::vector<ParsedRecord> most;
  for (int s = 0; s < 254; ++s) most.push_back(Rec(254, 1, static_cast<std::uint8_t>(s + 1), Fill(128, 2)));
  const Case cases[] = {
      {"254 sectors on cylinder 254", most},
      // Only the surviving duplicate counts.
      {"a large sector replaced", {Rec(0, 0, 1, Ramp(40000)), Rec(0, 0, 1, Ramp(512))}},
      {"a mixed duplicate replaced", {Rec(0, 0, 1, Ramp(128)), Rec(0, 0x80, 1, Ramp(128))}},
      {"single density without data beside double", {Rec(0, 0, 1, Ramp(128)), NoData(0, 0x80, 2)}},
      {"single density on its own tracks", {Rec(0, 0x80, 1, Ramp(128)), Rec(0, 0x81, 1, Ramp(128)),
                                            Rec(1, 0, 1, Ramp(512))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Written w = Write(c.records);
    ASSERT_EQ(w.problem, WriteProblem::kNone);
    Walk(w.image);
  }
}

// Bit 7 stays in the track header but is left out when sides are counted, so 0x80 and 0x81 make
// two sides.
TEST(WriteTeledisk, KeepsTheSingleDensityBitOfSideBytes) {
  const Written w = Write({Rec(0, 0x81, 2, Ramp(128)), Rec(0, 0x81, 1, Ramp(128)), Rec(0, 0x80, 1, Ramp(128))});
  ASSERT_EQ(w.problem, WriteProblem::kNone);
  const auto walked = Walk(w.image);
  EXPECT_EQ(walked.header[9], 2);
  ASSERT_EQ(walked.tracks.size(), 2u);
  EXPECT_EQ(walked.tracks[0].side, 0x80);
  EXPECT_EQ(walked.tracks[1].side, 0x81);
  EXPECT_EQ(walked.tracks[1].sector_count, 2);

  // Reading the image back shows that the reader keeps the bit too, and that the records return in
  // sorted order.
  const ReadResult back = ReadTeledisk(w.image);
  ASSERT_TRUE(back.ok());
  const auto records = test::ParseDiskBlob(back.blob);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].head.side, 0x80);
  EXPECT_EQ(records[2].head.side, 0x81);
}

// Runs of alike records behind the DiskPrefix, made up as they are read, so
// that places beyond 4 GiB are reached without the memory to hold them. All
// are sector 1 of track 0/0; each data byte follows from its position.
class FarRecords final : public Stream {
 public:
  // `count` records in a row, each with a head and `data_length` data bytes.
  struct Run {
    std::uint64_t count;
    std::uint16_t data_length;
  };
  explicit FarRecords(std::vector<Run> runs) : runs_(std::move(runs)) {
    // Goes over the member, because the parameter has been moved from. size_ already holds the
    // prefix at this point and grows by each run; no terminator is added, so the records end with
    // the stream.
    for (const Run& run : runs_) size_ += run.count * (kSectorRecordHeadSize + run.data_length);
  }
  static std::uint8_t DataByte(std::uint64_t position) {
    // Without the shifted parts the bytes would repeat every 256 positions. The shift by 32
    // matters most: a position 4 GiB too low differs in the lowest bit of its byte, so data read
    // from a wrapped place cannot look right.
    return static_cast<std::uint8_t>(position ^ position >> 13 ^ position >> 32);
  }
  std::size_t Read(void* buffer, std::size_t count) override {
    auto* const out = static_cast<std::uint8_t*>(buffer);
    std::size_t n = 0;
    for (; n < count && position_ < size_; ++n) out[n] = At(position_++);
    return n;
  }
  // The stream can be read and positioned, but takes no data and keeps its size.
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override { position_ = position; }
  std::uint64_t Size() const override { return size_; }
  void SetSize(std::uint64_t) override {}

 private:
  std::uint8_t At(std::uint64_t position) const {
    if (position < kDiskPrefix.size()) return kDiskPrefix[static_cast<std::size_t>(position)];
    std::uint64_t run_start = kDiskPrefix.size();
    // Passes over whole runs until the position falls inside one; the subtraction cannot go below
    // zero, as earlier runs have been ruled out. The remainder after dividing by the record size
    // is the offset within a record, and the head is built anew for any byte asked of it.
    for (const Run& run : runs_) {
      const std::uint64_t record = kSectorRecordHeadSize + run.data_length;
      if (position - run_start < run.count * record) {
        const std::uint64_t offset = (position - run_start) % record;
        if (offset >= kSectorRecordHeadSize) return DataByte(position);
        std::uint8_t head[kSectorRecordHeadSize];
        PutSectorRecordHead(head, {0, 0, 0, 0, 1, 4, run.data_length});
        return head[offset];
      }
      run_start += run.count * record;
    }
    return kRecordTerminator;
  }

  std::vector<Run> runs_;
  std::uint64_t size_ = kDiskPrefix.size();
  std::uint64_t position_ = 0;
};

// Places are kept in 32 bits: a record with data 4 GiB past the first is
// refused rather than read from a wrapped place; one without data is not
// kept, so nothing limits it.
TEST(TelediskWriter, KeepsPlacesOfDataUpTo4GiBPastTheFirstRecord) {
  constexpr std::uint64_t kFirstPlaceNotKept = std::uint64_t{1} << 32;
  constexpr std::uint16_t kLength = 32640;
  // 10 + 32640 = 32650 bytes. 32640 is the longest data the writer accepts.
  constexpr std::uint64_t kRecord = kSectorRecordHeadSize + kLength;
  // Between the first record and the last, as many as fit below 4 GiB; the
  // first one's length puts the last one at its place, and later records
  // replace it.
  constexpr std::uint64_t kMiddle = (kFirstPlaceNotKept - 1) / kRecord - 1;
  struct Case {
    const char* name;
    // The distance from the head of the first record to the head of the last.
    std::uint64_t last_place;
    std::uint16_t last_length;
    WriteProblem want;
  };
  const Case cases[] = {
      {"data 4 GiB - 1 past the first", kFirstPlaceNotKept - 1, kLength, WriteProblem::kNone},
      {"data 4 GiB past the first", kFirstPlaceNotKept, kLength, WriteProblem::kInputTooLarge},
      {"no data 4 GiB past the first", kFirstPlaceNotKept, 0, WriteProblem::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size of the first record, head included: 55695 bytes for the case at 4 GiB - 1, and one
    // more for the other two. The check below keeps the cast to 16 bits from cutting the length.
    // That much data is over the writer's limit, but the record is replaced and so does not count.
    const std::uint64_t first = c.last_place - kMiddle * kRecord;
    ASSERT_LE(first, kSectorRecordHeadSize + 0xFFFF);
    FarRecords input({{1, static_cast<std::uint16_t>(first - kSectorRecordHeadSize)}, {kMiddle, kLength},
                      {1, c.last_length}});
    TelediskWriter writer(input);
    EXPECT_EQ(writer.problem(), c.want);
    EXPECT_EQ(writer.records(), kMiddle + 2);
    MemoryStream output;
    const bool complete = writer.WriteTo(output);
    if (c.want != WriteProblem::kNone) {
      // The problem is known from the constructor on; WriteTo then returns false and leaves the
      // output untouched.
      EXPECT_FALSE(complete);
      EXPECT_EQ(output.Size(), 0u);
      continue;
    }
    EXPECT_TRUE(complete);
    // Sector 1 as the last record with data holds it: 16384 bytes cut from 32640.
    const std::uint64_t kept = c.last_length != 0 ? c.last_place : c.last_place - kRecord;
    const std::uint64_t data = kDiskPrefix.size() + kept + kSectorRecordHeadSize;
    Bytes want(16384);
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = FarRecords::DataByte(data + i);
    const auto walked = Walk(output.Take());
    ASSERT_EQ(walked.tracks.size(), 1u);
    ASSERT_EQ(walked.tracks[0].sectors.size(), 1u);
    EXPECT_EQ(walked.tracks[0].sectors[0].data, want);
  }
}

// records() counts all four as read, the duplicate and the one without data included. sectors()
// and tracks() count what remains to be written: one sector each on 0/0 and 2/1.
TEST(TelediskWriter, CountsWhatItWillWrite) {
  const Bytes blob = test::MakeDiskBlob(std::vector{Rec(0, 0, 1, Ramp(128)), Rec(0, 0, 1, Ramp(128)),
                                                    NoData(0, 1, 3), Rec(2, 1, 1, Ramp(128))});
  MemoryView input(blob);
  input.SetPosition(kChunkHeadSize);
  TelediskWriter writer(input);
  EXPECT_EQ(writer.problem(), WriteProblem::kNone);
  EXPECT_EQ(writer.records(), 4u);
  EXPECT_EQ(writer.sectors(), 2u);
  EXPECT_EQ(writer.tracks(), 2u);
  EXPECT_EQ(writer.sides(), 2);
  MemoryStream output;
  EXPECT_TRUE(writer.WriteTo(output));
  // Each track takes 4 bytes, its sector 9 and the data 128, so the image has 12 + 2 * 141 + 4 =
  // 298 bytes.
  EXPECT_EQ(output.Size(), 12u + 2 * (4 + 9 + 128) + 4);
}

}  // namespace
}  // namespace td0
