// The exports called from several threads at once, as a host that loads
// previews on a worker thread, or two instances of a host component, does:
// every call gives what it gives alone, and the pending message is always
// one whole message.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "td0_plugin.h"
#include "tests/support/compressed_image.h"
#include "tests/support/disk_records.h"
#include "tests/support/examples.h"
#include "tests/support/host_state.h"
#include "tests/support/temp_dir.h"

namespace {

using td0::test::Bytes;
using td0::test::HostState;

constexpr int kThreads = 8;
constexpr int kRounds = 25;

struct Image {
  const char* name;
  Bytes bytes;
  Bytes blob;   // what a load alone attaches; empty for an image that fails
  Bytes saved;  // what a save of that blob alone writes
};

Bytes LoadAlone(const Bytes& image) {
  HostState state;
  if (!LoadSpectrum(image.data(), static_cast<std::uint32_t>(image.size()), 0, state.get(), 0)) return {};
  Bytes blob = state.Blob();
  ReleaseData(state.Data());
  return blob;
}

Bytes SaveAlone(const Bytes& blob, const std::string& path) {
  HostState state;
  state.Attach(blob);
  EXPECT_TRUE(SaveSpectrum(path.c_str(), state.get()));
  return td0::test::ReadFileBytes(path);
}

std::vector<Image> Images(const td0::test::TempDir& dir) {
  Bytes lzw = td0::test::SampleImage();
  lzw[4] = 11;  // below version 20 the body is LZW-coded
  lzw = td0::test::CompressImage(lzw);
  Bytes bad = td0::test::SampleImage();
  bad[4] = 22;
  std::vector<Image> images = {{"plain", td0::test::SampleImage(), {}, {}},
                               {"LZSS-Huffman", td0::test::SampleCompressedImage(), {}, {}},
                               {"LZW", lzw, {}, {}},
                               {"unsupported version", bad, {}, {}}};
  for (Image& image : images) {
    image.blob = LoadAlone(image.bytes);
    if (!image.blob.empty()) image.saved = SaveAlone(image.blob, dir.File("alone.td0"));
  }
  return images;
}

TEST(Threads, LoadsSavesAndMessagesGiveWhatEachGivesAlone) {
  td0::test::TempDir dir;
  const std::vector<Image> images = Images(dir);
  ASSERT_FALSE(images[1].blob.empty());
  ASSERT_FALSE(images[2].blob.empty());
  ASSERT_EQ(images[1].blob, images[0].blob);
  ASSERT_EQ(images[2].blob, images[0].blob);
  const std::set<std::string> messages = {"", "Unsupported Teledisk version."};

  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string own = dir.File("thread" + std::to_string(t) + ".td0");
      for (int round = 0; round < kRounds; ++round) {
        const Image& image = images[(t + round) % images.size()];
        HostState state;
        const bool loaded =
            LoadSpectrum(image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()), 0, state.get(), 0);
        char text[TD0_ERROR_TEXT_SIZE + 16];
        GetErrorText(text);
        if (messages.count(text) == 0) ++faults;
        if (loaded != !image.blob.empty()) {
          ++faults;
          continue;
        }
        if (!loaded) continue;
        if (state.Blob() != image.blob) ++faults;
        // Each thread to its own file, and all of them to one shared file.
        if (!SaveSpectrum(own.c_str(), state.get()) || td0::test::ReadFileBytes(own) != image.saved) ++faults;
        SaveSpectrum(dir.File("shared.td0").c_str(), state.get());
        ReleaseData(state.Data());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0);

  // Every save to the shared file wrote the same disk, so whichever came
  // last, the file is that image whole; no temporary file is left behind.
  EXPECT_EQ(td0::test::ReadFileBytes(dir.File("shared.td0")), images[0].saved);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, kThreads + 2u) << "thread files, alone.td0 and shared.td0";
}

}  // namespace
