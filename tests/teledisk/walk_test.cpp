/*
 * Runs WalkImageBody over built and example image bodies and checks what it hands over, how it
 * ends and how many record bytes it counts. Recorder is the sink: the walk asks SectorBuffer for
 * room, decodes a block into it, then calls Sector, which copies the bytes out before the next
 * sector reuses the buffer. Many tests walk a body twice, once decoding the blocks and once
 * passing them over, since the two must agree except on damaged blocks. WalkLoadError, which turns
 * an ending into a load's error, and DecodeDataBlock are also tested on their own.
 */
#include "teledisk/walk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stream/memory_stream.h"
#include "teledisk/blob_reader.h"
#include "tests/support/disk_records.h"
#include "tests/support/examples.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::Fill;
using test::ImageBuilder;
using test::Ramp;

// Everything the walk hands over, one line each, and the decoded data.
template <bool kDecodes>
struct Recorder {
  // Tells the walk whether to decode the blocks or to pass over them by their stored length.
  static constexpr bool kDecodesData = kDecodes;

  std::vector<std::string> events;
  // One entry for each sector handed over, empty where the sector has no data, so that indexes
  // here match the order of the sectors.
  std::vector<Bytes> data;
  // Refuses the sector of this number (counted from 0), or its buffer.
  std::size_t refuse_sector = SIZE_MAX;
  // SIZE_MAX, which the count of sectors does not reach, refuses nothing.
  std::size_t refuse_buffer = SIZE_MAX;
  std::size_t sectors = 0;
  // Turned off for the walk up to the blob limit, where copies of all the blocks would take about
  // as much memory as the largest blob.
  bool keep_data = true;
  std::unique_ptr<std::uint8_t[]> buffer = std::make_unique<std::uint8_t[]>(kSectorBufferSize);

  // The year is written out twice, from the struct and from raw byte 4, so a header read from
  // other bytes than those handed over would show.
  void Comment(const CommentHeader& h, std::span<const std::uint8_t, kCommentHeaderSize> bytes,
               std::span<const std::uint8_t> text) {
    events.push_back("comment length " + std::to_string(h.length) + " check " + std::to_string(h.check) +
                     " year " + std::to_string(h.year) + " text " + std::string(text.begin(), text.end()) +
                     " bytes " + std::to_string(bytes[4]));
  }
  // The offset counts from the start of the body, which begins after the image header.
  void Track(const TrackHeader& h, std::span<const std::uint8_t, kTrackHeaderSize> bytes, std::size_t offset) {
    events.push_back("track " + std::to_string(h.sector_count) + " " + std::to_string(h.cylinder) + " " +
                     std::to_string(h.side) + " check " + std::to_string(h.check) + " at " + std::to_string(offset) +
                     (bytes[3] == h.check ? "" : " (bytes differ)"));
  }
  // Sector has not yet counted the current sector when its buffer is asked for, so sectors is
  // still that sector's index.
  std::uint8_t* SectorBuffer(const TrackHeader&, const SectorHeader&) {
    return sectors == refuse_buffer ? nullptr : buffer.get();
  }
  bool Sector(const TrackHeader& t, const SectorHeader& h, std::uint32_t data_length, std::uint8_t encoding) {
    // The count goes up even for a refused sector, but no event or data is recorded for it.
    if (sectors++ == refuse_sector) return false;
    events.push_back("sector " + std::to_string(t.cylinder) + "/" + std::to_string(h.id_cylinder) + "," +
                     std::to_string(h.id_side) + "," + std::to_string(h.id_sector) + " code " +
                     std::to_string(h.size_code) + " flags " + std::to_string(h.flags) + " check " +
                     std::to_string(h.data_check) + " length " + std::to_string(data_length) + " encoding " +
                     std::to_string(encoding));
    if (kDecodes && keep_data) data.emplace_back(buffer.get(), buffer.get() + data_length);
    return true;
  }
};

template <bool kDecodes>
WalkResult Walk(const Bytes& body, bool has_comment, Recorder<kDecodes>& recorder) {
  // The body does not say whether it starts with a comment, so the caller has to pass that on from
  // the image header.
  return WalkImageBody(std::span<const std::uint8_t>(body), has_comment, recorder);
}

test::HeaderFields WithComment() {
  test::HeaderFields h;
  h.stepping = 0x80;
  return h;
}

TEST(WalkImageBody, HandsOverEveryHeaderAsStoredAndEachBlockDecoded) {
  // Runs: four bytes, then the pattern 12 34 62 times.
  const Bytes runs = {0x00, 4, 'a', 'b', 'c', 'd', 0x01, 62, 0x12, 0x34};
  ImageBuilder b;
  b.Header(WithComment()).Comment("hi!");
  // The last argument of Track and of Sector is the stored check. 0x5A comes out as 90 and 0x11 as
  // 17, and side 0x81 as 129: the walk neither judges nor masks what it hands over.
  b.Track(3, 7, 0x81, 0x5A)
      .Sector(7, 1, 3, 0, 0x00, 0x11).RawBlock(Ramp(128))
      .Sector(7, 1, 1, 1, 0x04, 0x22).RepeatBlock(128, 0xE5, 0xF6)
      .Sector(9, 9, 2, 0, 0x02, 0x33).RunsBlock(runs);
  // Neither sector has a block, the first because of flag 0x20, the second because of size code 9.
  // The walk has to go straight on to the next header and report length 0 and encoding 0.
  b.Track(2, 8, 0, 0x6B).Sector(8, 0, 1, 2, 0x20, 0x44).Sector(8, 0, 2, 9, 0x00, 0x55);
  b.EndMarker().Raw({1, 2, 3});
  const Bytes body = b.Body();

  // The first track lies at 13, after a comment header of 10 bytes and 3 of text. Each block
  // starts with two bytes of length and one of encoding, so the second track lies at 13 + 4 + (6 +
  // 3 + 128) + (6 + 7) + (6 + 3 + 10) = 186.
  const std::vector<std::string> want = {
      "comment length 3 check 0 year 100 text hi! bytes 100",
      "track 3 7 129 check 90 at 13",
      "sector 7/7,1,3 code 0 flags 0 check 17 length 128 encoding 0",
      "sector 7/7,1,1 code 1 flags 4 check 34 length 256 encoding 1",
      "sector 7/9,9,2 code 0 flags 2 check 51 length 128 encoding 2",
      "track 2 8 0 check 107 at " + std::to_string(13 + 4 + 6 + 3 + 128 + 6 + 7 + 6 + 3 + runs.size()),
      "sector 8/8,0,1 code 2 flags 32 check 68 length 0 encoding 0",
      "sector 8/8,0,2 code 9 flags 0 check 85 length 0 encoding 0",
  };
  Recorder<true> decoded;
  const WalkResult walk = Walk(body, true, decoded);
  EXPECT_EQ(walk.end, WalkEnd::kMarker);
  EXPECT_EQ(decoded.events, want);
  EXPECT_EQ(walk.stopped_at, body.size() - 3) << "past the marker, before what follows it";
  // All five sectors count a record head, the two without data as well; only three add data.
  EXPECT_EQ(walk.record_bytes, 5 * kSectorRecordHeadSize + 128 + 256 + 128);

  Bytes pattern;
  for (int i = 0; i < 128; ++i) pattern.insert(pattern.end(), {0xE5, 0xF6});
  Bytes expanded = {'a', 'b', 'c', 'd'};
  for (int i = 0; i < 62; ++i) expanded.insert(expanded.end(), {0x12, 0x34});
  // An ASSERT, because the lines below index into data.
  ASSERT_EQ(decoded.data.size(), 5u);
  EXPECT_EQ(decoded.data[0], Ramp(128));
  EXPECT_EQ(decoded.data[1], pattern);
  EXPECT_EQ(decoded.data[2], expanded);

  // Passing the blocks over, the walk sees the same headers and sizes.
  Recorder<false> passed;
  // The encoding is still read from the block, but the data length can come from the size code
  // alone, as nothing is decoded.
  const WalkResult skipped = Walk(body, true, passed);
  EXPECT_EQ(skipped.end, WalkEnd::kMarker);
  EXPECT_EQ(passed.events, want);
  EXPECT_EQ(skipped.record_bytes, walk.record_bytes);
  EXPECT_EQ(skipped.stopped_at, walk.stopped_at);
}

TEST(WalkImageBody, EndsByItsRules) {
  // The deduced return type is a value, so each case extends a builder of its own and not a
  // reference to a temporary that is gone.
  const auto one = [] { return ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128)); };
  const auto with_comment = [] { return ImageBuilder().Header(WithComment()); };
  struct Case {
    const char* name;
    Bytes body;
    bool has_comment;
    WalkEnd decoded;  // how the walk ends decoding the blocks
    std::size_t decoded_sectors;  // and the sectors it hands over before the end
    WalkEnd passed;   // the same passing the blocks over
    std::size_t passed_sectors;
  };
  // A first byte of FF, or a cylinder of FF, is a marker even if the rest of the track header is
  // missing; {1, 1, 0} has neither and is cut short. Data that end exactly between records give
  // kEndOfData. A sector header may lack its sixth byte but not its fifth. Where the two modes
  // differ, the block is at fault: 127 raw bytes cannot fill a sector of 128, but only decoding
  // finds that out.
  const Case cases[] = {
      {"SectorCount FF", one().EndMarker().Raw({1, 0, 0, 0}).Body(), false,  //
       WalkEnd::kMarker, 1, WalkEnd::kMarker, 1},
      {"Cylinder FF", one().Raw({2, 0xFF, 0, 0}).Body(), false, WalkEnd::kMarker, 1, WalkEnd::kMarker, 1},
      {"FF alone", one().Raw({0xFF}).Body(), false, WalkEnd::kMarker, 1, WalkEnd::kMarker, 1},
      {"Cylinder FF cut short", one().Raw({9, 0xFF}).Body(), false, WalkEnd::kMarker, 1, WalkEnd::kMarker, 1},
      {"marker first", ImageBuilder().Header().EndMarker().Body(), false,  //
       WalkEnd::kMarker, 0, WalkEnd::kMarker, 0},
      {"nothing", {}, false, WalkEnd::kEndOfData, 0, WalkEnd::kEndOfData, 0},
      {"no marker", one().Body(), false, WalkEnd::kEndOfData, 1, WalkEnd::kEndOfData, 1},
      {"an empty track", one().Track(0, 1, 0).Body(), false, WalkEnd::kEndOfData, 1, WalkEnd::kEndOfData, 1},
      {"track header cut", one().Raw({1, 1, 0}).Body(), false, WalkEnd::kCutShort, 1, WalkEnd::kCutShort, 1},
      {"sector header cut", one().Raw({1, 1, 0, 0, 1, 1, 1, 0}).Body(), false,  //
       WalkEnd::kCutShort, 1, WalkEnd::kCutShort, 1},
      // Without its DataCheck a header still counts; a block must follow it, though.
      {"no DataCheck, no block", one().Track(1, 1, 0).Raw({1, 0, 1, 0, 0x10}).Body(), false,  //
       WalkEnd::kEndOfData, 2, WalkEnd::kEndOfData, 2},
      {"no DataCheck before a block", one().Track(1, 1, 0).Raw({1, 0, 1, 0, 0}).Body(), false,  //
       WalkEnd::kBadBlock, 1, WalkEnd::kCutShort, 1},
      {"block cut in its length", one().Track(1, 1, 0).Sector(1, 0, 1, 0).Raw({0x05}).Body(), false,
       WalkEnd::kBadBlock, 1, WalkEnd::kCutShort, 1},
      // Passed over by its length, a bad block goes unnoticed.
      {"block too short", one().Track(1, 1, 0).Sector(1, 0, 1, 0).RawBlock(Ramp(127)).EndMarker().Body(), false,
       WalkEnd::kBadBlock, 1, WalkEnd::kMarker, 2},
      {"encoding 3", one().Track(1, 1, 0).Sector(1, 0, 1, 0).Raw({2, 0, 3, 0}).EndMarker().Body(), false,
       WalkEnd::kBadBlock, 1, WalkEnd::kMarker, 2},
      {"comment header cut", with_comment().Raw({0, 0, 3, 0, 1}).Body(), true,  //
       WalkEnd::kCutShort, 0, WalkEnd::kCutShort, 0},
      {"comment text cut", with_comment().CommentHeader(9).Raw({'a', 'b'}).Body(), true,  //
       WalkEnd::kCutShort, 0, WalkEnd::kCutShort, 0},
      {"comment, then nothing", with_comment().Comment("ab").Body(), true,  //
       WalkEnd::kEndOfData, 0, WalkEnd::kEndOfData, 0},
      {"comment, then a track", with_comment().Comment("ab").Track(1, 0, 0).Sector(0, 0, 1, 8).Body(), true,
       WalkEnd::kEndOfData, 1, WalkEnd::kEndOfData, 1},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder<true> decoded;
    const WalkResult d = Walk(c.body, c.has_comment, decoded);
    EXPECT_EQ(d.end, c.decoded);
    EXPECT_EQ(decoded.sectors, c.decoded_sectors);
    EXPECT_EQ(d.any_sector(), c.decoded_sectors > 0);
    // Even when a record is cut, the position must stay within the body, so that a caller can
    // slice from it.
    EXPECT_LE(d.stopped_at, c.body.size());
    Recorder<false> passed;
    const WalkResult p = Walk(c.body, c.has_comment, passed);
    EXPECT_EQ(p.end, c.passed);
    EXPECT_EQ(passed.sectors, c.passed_sectors);
    EXPECT_LE(p.stopped_at, c.body.size());
  }
}

TEST(WalkImageBody, TheRecordsStopShortOfTheBlobLimit) {
  // The sector whose record would bring the chunk to the limit is not handed over.
  const Bytes image = test::DiskBeyond(kMaxDiskBlobSize);
  // The walk takes the body alone, so the image header is dropped first.
  const Bytes body(image.begin() + kImageHeaderSize, image.end());
  // 12 + n records of 10 + 16384 bytes, and the terminator, within the limit.
  const std::size_t fit = (kMaxDiskBlobSize - kDiskChunkHeadSize - 1) / (kSectorRecordHeadSize + 16384);
  Recorder<false> passed;
  const WalkResult p = Walk(body, false, passed);
  // Both modes must stop at the same sector, so the limit has to be checked against the record
  // size and not against what was decoded.
  EXPECT_EQ(p.end, WalkEnd::kTooLarge);
  EXPECT_EQ(passed.sectors, fit);
  EXPECT_EQ(p.record_bytes, fit * (kSectorRecordHeadSize + 16384));
  Recorder<true> decoded;
  decoded.keep_data = false;
  const WalkResult d = Walk(body, false, decoded);
  EXPECT_EQ(d.end, WalkEnd::kTooLarge);
  EXPECT_EQ(decoded.sectors, fit);
  EXPECT_EQ(d.record_bytes, p.record_bytes);
}

TEST(WalkImageBody, ASinkStopsTheWalk) {
  const Bytes body = ImageBuilder().Header().Track(3, 0, 0)
                         .Sector(0, 0, 1, 0).RawBlock(Ramp(128))
                         .Sector(0, 0, 2, 0, 0x20)
                         .Sector(0, 0, 3, 0).RawBlock(Ramp(128))
                         .EndMarker().Body();
  struct Case {
    const char* name;
    std::size_t refuse_sector, refuse_buffer;
    std::size_t record_bytes;  // of the sectors accepted
  };
  // The second sector has no data. Refusing the third sector's buffer therefore leaves two record
  // heads but only one block of 128 bytes, and a refused sector itself adds nothing.
  const Case cases[] = {
      {"the first sector", 0, SIZE_MAX, 0},
      {"the second sector", 1, SIZE_MAX, kSectorRecordHeadSize + 128},
      {"the first buffer", SIZE_MAX, 0, 0},
      {"the last buffer", SIZE_MAX, 2, 2 * kSectorRecordHeadSize + 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder<true> sink;
    sink.refuse_sector = c.refuse_sector;
    sink.refuse_buffer = c.refuse_buffer;
    const WalkResult walk = Walk(body, false, sink);
    EXPECT_EQ(walk.end, WalkEnd::kStopped);
    EXPECT_EQ(walk.record_bytes, c.record_bytes);
    // A refusal counts as running out of memory, whether it came from SectorBuffer or from Sector.
    EXPECT_EQ(WalkLoadError(walk), LoadError::kOutOfMemory);
  }
}

TEST(WalkImageBody, PassingBlocksOverCountsTheRecordsALoadMakes) {
  std::vector<std::pair<std::string, Bytes>> images = test::ExampleFiles();
  for (test::NamedImage& real : test::RealImages()) images.emplace_back(std::move(real.name), std::move(real.image));
  for (const auto& [name, image] : images) {
    SCOPED_TRACE(name);
    const ReadResult loaded = ReadTeledisk(image);
    ASSERT_TRUE(loaded.ok());
    LzhufDecoder decoder;
    MemoryStream expanded;
    // The span owns nothing, so image, decoder and expanded are kept in scope until the walk is
    // over.
    const std::span<const std::uint8_t> body = ImageBody(image, decoder, expanded);
    // Byte 7 of the image header is the stepping byte, whose top bit announces a comment.
    const bool has_comment = (image[7] & kCommentFlag) != 0;
    Recorder<false> passed;
    const WalkResult walk = WalkImageBody(body, has_comment, passed);
    // Each image here has to have an end marker. One that simply ends after its last sector would
    // load but fail this line.
    EXPECT_EQ(walk.end, WalkEnd::kMarker);
    // The chunk's head and terminator besides the records.
    EXPECT_EQ(walk.record_bytes, loaded.blob.size() - kDiskChunkHeadSize - 1);
    EXPECT_EQ(passed.sectors, test::ParseDiskBlob(loaded.blob).size());
  }
}

TEST(WalkLoadError, IsWhatALoadFailsWith) {
  struct Case {
    WalkEnd end;
    bool any_sector;
    LoadError error;
  };
  // Data that stop early still load if a sector came before the end, but a bad block fails the
  // load however many sectors preceded it. Only a marker with no sector before it gives
  // kNoSectors; the other early ends without one give kSuddenEnd.
  const Case cases[] = {
      {WalkEnd::kMarker, true, LoadError::kNone},        {WalkEnd::kMarker, false, LoadError::kNoSectors},
      {WalkEnd::kEndOfData, true, LoadError::kNone},     {WalkEnd::kEndOfData, false, LoadError::kSuddenEnd},
      {WalkEnd::kCutShort, true, LoadError::kNone},      {WalkEnd::kCutShort, false, LoadError::kSuddenEnd},
      {WalkEnd::kBadBlock, true, LoadError::kSuddenEnd}, {WalkEnd::kBadBlock, false, LoadError::kSuddenEnd},
      {WalkEnd::kTooLarge, true, LoadError::kTooLarge},  {WalkEnd::kStopped, true, LoadError::kOutOfMemory},
  };
  for (const auto& c : cases) {
    WalkResult walk;
    walk.end = c.end;
    // A sector with no data still adds a record head, so any count above zero means that a sector
    // was accepted.
    walk.record_bytes = c.any_sector ? kSectorRecordHeadSize : 0;
    EXPECT_EQ(WalkLoadError(walk), c.error) << static_cast<int>(c.end) << " " << c.any_sector;
  }
}

TEST(DecodeDataBlock, RunsAreReadInFullPastTheBlockEnd) {
  // BlockLength 1 still reads one run, and that run reads all of its bytes.
  const Bytes input = {0x01, 0x00, 0x02, 0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x99};
  std::vector<std::uint8_t> buffer(kSectorBufferSize);
  // A span of fixed extent needs a buffer of exactly that size, hence the size given to the
  // vector.
  const DecodedBlock block = DecodeDataBlock(input, 0, std::span<std::uint8_t, kSectorBufferSize>(buffer));
  EXPECT_EQ(block.count, 3);
  // Two bytes of length, one of encoding, a run kind, a count of 3 and three literals end at 8;
  // the 0x99 there stays unread.
  EXPECT_EQ(block.end, 8u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{0xAA, 0xBB, 0xCC}));
  // Other run kinds are one byte and give nothing.
  const Bytes kinds = {0x04, 0x00, 0x02, 0x07, 0x09, 0x02, 0x01};
  // Length 4 counts the encoding byte and leaves three for runs. 07, 09 and 02 use them up one by
  // one, so the walk through the block ends at 6, before the last byte.
  const DecodedBlock nothing = DecodeDataBlock(kinds, 0, std::span<std::uint8_t, kSectorBufferSize>(buffer));
  EXPECT_EQ(nothing.count, 0);
  EXPECT_EQ(nothing.end, 6u);
}

TEST(DecodeDataBlock, ReadsFromItsOffsetAndZerosWhatTheDataLack) {
  // Filled with 0x77 so that zeros written by the decoder can be told from bytes it left alone.
  std::vector<std::uint8_t> buffer(kSectorBufferSize, 0x77);
  const std::span<std::uint8_t, kSectorBufferSize> into(buffer);
  // A raw block of four bytes after two others, cut after its second byte.
  const Bytes cut = {0xEE, 0xEE, 0x05, 0x00, 0x00, 0x61, 0x62};
  // Length 5 less the encoding byte gives a count of 4, though only 61 and 62 are there. The other
  // two become zero, the fifth buffer byte is untouched, and the end is held at the end of the
  // input.
  const DecodedBlock raw = DecodeDataBlock(cut, 2, into);
  EXPECT_EQ(raw.count, 4);
  EXPECT_EQ(raw.end, cut.size());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{0x61, 0x62, 0, 0, 0x77}));
  // From past the end: a raw block of length 0.
  EXPECT_EQ(DecodeDataBlock(cut, cut.size(), into).count, -1);
}

}  // namespace
}  // namespace td0
