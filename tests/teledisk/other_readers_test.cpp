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
#include <fstream>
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
#include "teledisk/reader.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"
#include "tests/support/temp_dir.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace td0 {
namespace {

using test::Bytes;

// The program's path when it is on PATH; never on Windows, where neither is built.
std::string FindProgram(const std::string& name) {
#if defined(_WIN32)
  (void)name;
  return {};
#else
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(at, end - at)) / name;
    std::error_code error;
    if (end > at && std::filesystem::is_regular_file(candidate, error) &&
        (std::filesystem::status(candidate, error).permissions() & std::filesystem::perms::owner_exec) !=
            std::filesystem::perms::none) {
      return candidate.string();
    }
    at = end + 1;
  }
  return {};
#endif
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
  int status = -1;
  std::optional<Bytes> output;  // none when the program wrote no file
  bool operator==(const Outcome&) const = default;
};

std::string Describe(const Outcome& o) {
  return "exit " + std::to_string(o.status) + ", " +
         (o.output ? std::to_string(o.output->size()) + " bytes out" : std::string("no output"));
}

// Runs `command` (given "in.td0" and "out") in dir/name with `image` as in.td0.
Outcome Run(const test::TempDir& dir, const std::string& name, const Bytes& image, const std::string& command) {
  const std::string work = dir.File(name);
  std::filesystem::create_directories(work);
  WriteFile(work + "/in.td0", image);
  const int raw = std::system(("cd '" + work + "' && " + command + " >log.txt 2>&1 </dev/null").c_str());
  Outcome outcome;
#if defined(_WIN32)
  outcome.status = raw;
#else
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
  if (std::filesystem::exists(work + "/out")) outcome.output = test::ReadFileBytes(work + "/out");
  return outcome;
}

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

struct Source {
  std::string name;
  Bytes image;
};

std::vector<Source> Sources() {
  std::vector<Source> sources = {{"sample", test::ReadFileBytes(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0")}};
  if (test::SharedFixtureDir().empty()) {
    std::cout << "note: no real images (../shared/fixtures/td0 is absent); the bundled sample only\n";
  }
  for (const std::string& file : test::SharedFixtureFiles()) {
    sources.push_back({file, test::ReadFileBytes(test::SharedFixtureDir() + "/" + file)});
  }
  return sources;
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
    const Outcome want = Run(dir, source.name + ".plain", plain, command);
    const Outcome got = Run(dir, source.name + ".compressed", compressed.image, command);
    EXPECT_EQ(got, want) << "plain: " << Describe(want) << "; compressed: " << Describe(got);
    const Bytes rewritten = TelediskImageBytes(ReadDiskImage(source.image), {});
    const CompressImageResult rewritten_compressed = CompressTelediskImage(rewritten);
    ASSERT_TRUE(rewritten_compressed.ok());
    const Outcome converted = Run(dir, source.name + ".converted", rewritten, command);
    EXPECT_EQ(converted, want) << "plain: " << Describe(want) << "; rewritten: " << Describe(converted);
    const Outcome converted_compressed = Run(dir, source.name + ".converted_compressed", rewritten_compressed.image,
                                             command);
    EXPECT_EQ(converted_compressed, want)
        << "plain: " << Describe(want) << "; rewritten compressed: " << Describe(converted_compressed);
    if (want.status != 0) {
      std::cout << "note: " << program << " fails on " << source.name << " plain and compressed alike ("
                << Describe(want) << ")\n";
    } else if (want.output && !want.output->empty()) {
      ++read;
    }
  }
  // A judge that reads nothing judges nothing.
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
