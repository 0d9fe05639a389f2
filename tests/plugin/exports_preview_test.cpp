// The preview as a host gets it: LoadSpectrum with the preview flag. Only the
// public header is used, so the same test runs against the DLL under Wine,
// where the icon comes from the DLL's own resource section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "td0_plugin.h"
#include "tests/support/host_state.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPixels = 62;  // 8 bytes of chunk head, 54 of BMP headers

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

using td0::test::HostState;

std::string ErrorText() {
  char buffer[TD0_ERROR_TEXT_SIZE + 8] = {};
  GetErrorText(buffer);
  return buffer;
}

// The preview attached for these arguments, released again.
Bytes Preview(const void* image, std::uint32_t size, std::uint32_t flag) {
  HostState state;
  EXPECT_EQ(LoadSpectrum(image, size, 0x12345678, state.get(), flag), 1);
  const Bytes blob = state.Data() != nullptr ? state.Blob() : Bytes{};
  ReleaseData(state.Data());
  return blob;
}

// The picture's 16-bit pixel (x, y), from the top left; rows are stored bottom first.
std::uint16_t WordAt(const Bytes& blob, int x, int y) {
  const std::size_t at = kPixels + static_cast<std::size_t>(191 - y) * 512 + static_cast<std::size_t>(x) * 2;
  return static_cast<std::uint16_t>(blob[at] | (blob[at + 1] << 8));
}

TEST(LoadSpectrumPreview, AttachesThePrvwChunkOfTheBmp) {
  const Bytes blob = Preview(nullptr, 0, 1);
  ASSERT_EQ(blob.size(), 98366u);
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "PRVW");
  EXPECT_EQ(Le32(&blob[4]), 98358u) << "ChunkSize";
  EXPECT_EQ(std::string(blob.begin() + 8, blob.begin() + 10), "BM");
  EXPECT_EQ(Le32(&blob[8 + 2]), 98358u) << "file size";
  EXPECT_EQ(Le32(&blob[8 + 10]), 54u) << "pixel offset";
  EXPECT_EQ(Le32(&blob[8 + 14]), 40u) << "info header size";
  EXPECT_EQ(Le32(&blob[8 + 18]), 256u) << "width";
  EXPECT_EQ(Le32(&blob[8 + 22]), 192u) << "height";
  EXPECT_EQ(Le32(&blob[8 + 26]), 16u << 16 | 1) << "planes 1, 16 bits per pixel";
  EXPECT_EQ(Le32(&blob[8 + 30]), 0u) << "compression";
}

TEST(LoadSpectrumPreview, DrawsTheDiskIconOnWhite) {
  const Bytes blob = Preview(nullptr, 0, 1);
  ASSERT_EQ(blob.size(), 98366u);
  int left = 256, top = 192, right = -1, bottom = -1;
  std::set<std::uint16_t> words;
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 256; ++x) {
      const std::uint16_t word = WordAt(blob, x, y);
      if (word == 0x7FFF) continue;
      words.insert(word);
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  // A white picture here means the bitmap resource was not found.
  ASSERT_FALSE(words.empty()) << "no icon drawn";
  EXPECT_EQ(left, 110);
  EXPECT_EQ(right, 144);
  EXPECT_EQ(top, 80);
  EXPECT_EQ(bottom, 111);
  // The icon's greys of 5-5-5 words c * 0x0421, its black body among them.
  for (const std::uint16_t word : words) EXPECT_EQ(word % 0x0421, 0) << std::hex << word;
  EXPECT_TRUE(words.count(0x0000)) << "the black body";
  EXPECT_GE(words.size(), 4u) << "edges, shutter and body differ";
}

TEST(LoadSpectrumPreview, IsTheSameWhateverTheImageAndTheFlagsUpperBytes) {
  const Bytes want = Preview(nullptr, 0, 1);
  const Bytes garbage(300, 0xA5);
  const Bytes plain = {'T', 'D', 0, 0, 21, 0, 2, 0, 0, 1, 0, 0, 0xFF};
  struct Case {
    const void* image;
    std::uint32_t size;
    std::uint32_t flag;
  };
  const Case cases[] = {
      {nullptr, 0, 0x01},        {nullptr, 100000, 0x80},  {garbage.data(), 300, 0xFF},
      {plain.data(), 13, 0x101}, {plain.data(), 13, 0xFFFFFF01},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Preview(c.image, c.size, c.flag), want) << "flag " << std::hex << c.flag;
  }
}

TEST(LoadSpectrumPreview, KeepsThePendingMessageAndOverwritesTheAttachment) {
  HostState state;
  const Bytes not_an_image = {'X', 'Y'};
  ASSERT_EQ(LoadSpectrum(not_an_image.data(), 2, 0, state.get(), 0), 0);
  const std::string message = ErrorText();
  ASSERT_NE(message, "");

  int marker = 0;
  std::uint8_t* held = reinterpret_cast<std::uint8_t*>(&marker);
  std::memcpy(state.bytes.data() + TD0_ATTACHED_DATA_OFFSET, &held, sizeof held);
  const Bytes before = state.bytes;
  ASSERT_EQ(LoadSpectrum(nullptr, 0, 0, state.get(), 1), 1);
  EXPECT_EQ(ErrorText(), message);
  EXPECT_NE(state.Data(), held);
  EXPECT_EQ(state.Size(), 98366u);
  for (std::size_t i = 0; i < state.bytes.size(); ++i) {
    if (i >= TD0_ATTACHED_DATA_OFFSET && i < TD0_SPECTRUM_STATE_MIN_SIZE) continue;
    ASSERT_EQ(state.bytes[i], before[i]) << "byte " << i;
  }
  ReleaseData(state.Data());
}

}  // namespace
