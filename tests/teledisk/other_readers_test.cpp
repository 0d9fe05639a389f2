// Other programs' Teledisk readers judge what we write: libdsk's dsktrans
// and MAME's floptool, run as they are installed, read an image's plain
// form, what CompressTelediskImage makes of it, and the whole image written
// back by TelediskImageBytes (plain and compressed, as td0 convert writes
// it) to the same result (the same exit status and the same output bytes, a
// failure included).
// Over the bundled sample and every real image beside the project; each
// program is run in a directory of its own with the same file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "stream/byte_order.h"
#include "stream/memory_stream.h"
#include "teledisk/crc16.h"
#include "teledisk/image_compression.h"
#include "teledisk/model.h"
#include "teledisk/image_writer.h"
#include "teledisk/blob_reader.h"
#include "tests/support/disk_records.h"
#include "tests/support/other_program.h"
#include "tests/support/image_builder.h"
#include "tests/support/temp_dir.h"

namespace td0 {
namespace {

using test::Bytes;

using Outcome = test::ProgramOutcome;
using test::FindProgram;


// The image as Teledisk saves it without compression: a compressed one's
// body expanded under its header, with "TD" and the header check made anew.
Bytes PlainForm(const Bytes& image) {
  if (image[0] == 'T') return image;
  LzhufDecoder decoder;
  MemoryStream expanded;
  const auto body = ImageBody(image, decoder, expanded);
  Bytes plain(image.begin(), image.begin() + 12);
  plain[0] = 'T';
  plain[1] = 'D';
  PutLe16(plain.data() + 10, Crc16(plain.data(), 10));
  plain.insert(plain.end(), body.begin(), body.end());
  return plain;
}

using Source = test::NamedImage;

std::vector<Source> Sources() {
  return test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0");
}

// For every source, the program's outcome on the plain form and on our
// compressed form of it; notes the images it reads neither way.
void ExpectSameOutcome(const std::string& program, const std::string& arguments) {
  const std::string path = FindProgram(program);
  if (path.empty()) GTEST_SKIP() << program << " is not installed: no judge of the compressed images";
  // A reader that never finishes fails the comparison instead of the run.
  const std::string timeout = FindProgram("timeout");
  const std::string command = (timeout.empty() ? "" : timeout + " 60 ") + path + " " + arguments;
  const test::TempDir dir;
  std::size_t read = 0;
  for (const Source& source : Sources()) {
    SCOPED_TRACE(source.name);
    const Bytes plain = PlainForm(source.image);
    const CompressImageResult compressed = CompressTelediskImage(plain);
    ASSERT_TRUE(compressed.ok());
    const Outcome want = test::RunProgram(dir, source.name + ".plain", "in.td0", plain, command);
    const Outcome got = test::RunProgram(dir, source.name + ".compressed", "in.td0", compressed.image, command);
    EXPECT_EQ(got, want) << "plain: " << test::DescribeOutcome(want) << "; compressed: " << test::DescribeOutcome(got);
    const Bytes rewritten = TelediskImageBytes(ReadDiskImage(source.image), {});
    const CompressImageResult rewritten_compressed = CompressTelediskImage(rewritten);
    ASSERT_TRUE(rewritten_compressed.ok());
    const Outcome converted = test::RunProgram(dir, source.name + ".converted", "in.td0", rewritten, command);
    EXPECT_EQ(converted, want) << "plain: " << test::DescribeOutcome(want)
                               << "; rewritten: " << test::DescribeOutcome(converted);
    const Outcome converted_compressed = test::RunProgram(dir, source.name + ".converted_compressed", "in.td0",
                                                          rewritten_compressed.image, command);
    EXPECT_EQ(converted_compressed, want) << "plain: " << test::DescribeOutcome(want)
                                          << "; rewritten compressed: " << test::DescribeOutcome(converted_compressed);
    if (want.status != 0) {
      std::cout << "note: " << program << " fails on " << source.name << " plain and compressed alike ("
                << test::DescribeOutcome(want) << ")\n";
    } else if (want.output && !want.output->empty()) {
      ++read;
    }
  }
  // A judge that reads nothing judges nothing. The sample alone has a
  // sector without data, which it does not read.
  if (test::SharedFixtureDir().empty()) GTEST_SKIP() << "no real images: none for " << program << " to read";
  EXPECT_GT(read, 0u) << program << " read none of the images";
}

TEST(OtherReaders, DsktransReadsOurCompressedImagesAsThePlainOnes) {
  ExpectSameOutcome("dsktrans", "-itype tele in.td0 out -otype raw");
}

TEST(OtherReaders, FloptoolReadsOurCompressedImagesAsThePlainOnes) {
  ExpectSameOutcome("floptool", "flopconvert td0 mfi in.td0 out");
}

}  // namespace
}  // namespace td0
