// What td0 convert and extract write: every format's output written with
// its data left in the disk (WriteOptions::refer_to_disk) and its cells
// made as they go (HFE) is, through WriteFormatOutput, the file the writer
// gives whole, with the same losses and counts; and little of it is held
// at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/format.h"
#include "stream/memory_stream.h"
#include "tests/support/disk_records.h"
#include "tests/support/trdos_disk.h"
#include "tools/td0/common.h"

namespace td0::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;
using formats::Format;
using formats::FormatId;

struct Source {
  std::string name;
  DiskImage disk;
};

// A TR-DOS disk (so that SCL writes it too) of files of bytes without
// repeats, filling it: no writer stores any of its sectors in short.
DiskImage RandomTrdosDisk() {
  std::vector<test::TrdosFile> files;
  std::uint32_t x = 7;
  for (int i = 0; i < 10; ++i) {
    test::TrdosFile f{"file" + std::to_string(i), 'C', 0, 0, Bytes(254 * 256)};
    for (auto& b : f.data) {
      x = x * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(x >> 23);
    }
    files.push_back(std::move(f));
  }
  const Bytes trd = test::TrdosImage(files);
  formats::ReadResult r = formats::FormatOf(FormatId::kTrd).read(trd, {});
  EXPECT_TRUE(r.ok());
  return std::move(r.disk);
}

// Teledisk images (one cut short: a partial sector, written as damage) and
// the TR-DOS disk.
std::vector<Source> Sources() {
  std::vector<Source> sources;
  const Format& teledisk = formats::FormatOf(FormatId::kTeledisk);
  std::vector<test::NamedImage> images = test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0");
  Bytes cut = images.front().image;
  cut.resize(cut.size() * 3 / 4);
  images.push_back({"sample cut short", cut});
  for (const test::NamedImage& image : images) {
    formats::ReadResult r = teledisk.read(image.image, {});
    EXPECT_TRUE(r.ok() || r.disk.salvage) << image.name;
    sources.push_back({image.name, std::move(r.disk)});
  }
  sources.push_back({"TR-DOS, random", RandomTrdosDisk()});
  return sources;
}

formats::WriteResult Write(const Format& format, const DiskImage& disk, bool refer) {
  formats::WriteOptions options;
  options.refer_to_disk = refer;
  options.raw.fill = 0xE5;  // raw: every disk, its gaps filled
  return format.write(disk, options);
}

TEST(WriteFormatOutput, WritesEveryFormatFromTheDiskAsTheWriterGivesItWhole) {
  for (const Source& source : Sources()) {
    for (const Format& format : formats::Formats()) {
      SCOPED_TRACE(source.name + " as " + std::string(format.name));
      const formats::WriteResult whole = Write(format, source.disk, false);
      const formats::WriteResult referred = Write(format, source.disk, true);
      ASSERT_EQ(referred.error, whole.error);
      if (!whole.ok()) continue;
      const formats::FormatOutput& out = referred.output;
      EXPECT_TRUE(whole.output.inserts.empty() && whole.output.piece_count == 0);
      EXPECT_EQ(out.losses, whole.output.losses);
      EXPECT_EQ(out.tracks, whole.output.tracks);
      EXPECT_EQ(out.sectors, whole.output.sectors);
      EXPECT_EQ(out.size(), whole.output.bytes.size());
      MemoryStream file;
      ASSERT_TRUE(WriteFormatOutput(file, out));
      EXPECT_TRUE(std::ranges::equal(file.Data(), whole.output.bytes));
    }
  }
}

TEST(WriteFormatOutput, HoldsLittleOfTheFileAtOnce) {
  const DiskImage disk = RandomTrdosDisk();
  for (const Format& format : formats::Formats()) {
    SCOPED_TRACE(std::string(format.name));
    const formats::WriteResult written = Write(format, disk, true);
    ASSERT_TRUE(written.ok());
    const formats::FormatOutput& out = written.output;
    // HFE's cells: one cylinder's at a time.
    std::size_t largest_piece = 0;
    Bytes piece;
    for (std::size_t i = 0; i < out.piece_count; ++i) {
      out.piece(i, piece);
      largest_piece = std::max(largest_piece, piece.size());
    }
    EXPECT_LT(out.bytes.size() + largest_piece, out.size() / 16);
  }
}

// Takes `room` bytes, then no more (a full disk).
class FullStream final : public Stream {
 public:
  explicit FullStream(std::size_t room) : room_(room) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void*, std::size_t count) override {
    const std::size_t n = std::min(count, room_);
    room_ -= n;
    size_ += n;
    return n;
  }
  std::uint64_t Position() const override { return size_; }
  void SetPosition(std::uint64_t) override {}
  std::uint64_t Size() const override { return size_; }
  void SetSize(std::uint64_t) override {}

 private:
  std::size_t room_;
  std::size_t size_ = 0;
};

TEST(WriteFormatOutput, FailsWhereTheStreamStopsTakingBytes) {
  const DiskImage disk = RandomTrdosDisk();
  for (const FormatId id : {FormatId::kImageDisk, FormatId::kHfe}) {
    const formats::WriteResult written = Write(formats::FormatOf(id), disk, true);
    ASSERT_TRUE(written.ok());
    const formats::FormatOutput& out = written.output;
    const std::size_t in_data = id == FormatId::kHfe ? out.bytes.size() + 1000 : out.inserts.front().at + 100;
    for (const std::size_t room : {std::size_t{10}, in_data, out.size() - 1}) {
      FullStream file(room);
      EXPECT_FALSE(WriteFormatOutput(file, out)) << room;
    }
    FullStream file(out.size());
    EXPECT_TRUE(WriteFormatOutput(file, out));
    EXPECT_EQ(file.Size(), out.size());
  }
}

}  // namespace
}  // namespace td0::cli
