// The plug-in as a host drives it: through the five exported functions and a
// SpectrumState buffer with the fields at their odd offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "td0_plugin.h"
#include "tests/support/host_state.h"
#include "tests/support/image_builder.h"

namespace {

using td0::test::Bytes;
using td0::test::Fill;
using td0::test::ImageBuilder;

using td0::test::HostState;

// Pre-fills the buffer with 'x' so that a write past the terminator shows up. The text and its
// zero must stay below the last of the 64 bytes, because the check looks one byte beyond the zero.
// Reading does not use the message up, so tests may call this repeatedly.
std::string ErrorText() {
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  GetErrorText(buffer);
  // Only the text and its zero are written.
  EXPECT_EQ(buffer[std::strlen(buffer) + 1], 'x');
  return buffer;
}

// One sector of 256 bytes, all 0xE5. The blob loaded from it is 279 bytes long, the sector data
// plus 23 bytes of heads.
Bytes GoodImage() {
  return ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 1).RawBlock(Fill(256, 0xE5)).Build();
}

// An empty image is passed as a null pointer with size 0. The export takes the spare argument
// before the state and the preview argument after it, the reverse of the order here.
bool Load(const Bytes& image, HostState& state, std::uint32_t preview = 0, std::uint32_t spare = 0) {
  return LoadSpectrum(image.empty() ? nullptr : image.data(), static_cast<std::uint32_t>(image.size()),
                      spare, state.get(), preview) != 0;
}

TEST(RegisterLoadSpectrum, FillsMasksDescriptionAndKind) {
  char mask[TD0_MASK_TEXT_SIZE], second[TD0_MASK_TEXT_SIZE], description[TD0_DESCRIPTION_TEXT_SIZE];
  unsigned char kind = 0;
  RegisterLoadSpectrum(mask, second, description, &kind);
  EXPECT_STREQ(mask, "*.TD0");
  EXPECT_STREQ(second, "*.TD0");
  EXPECT_STREQ(description, "Teledisk image;Teledisk image;Teledisk image");
  // Three times 14 characters and two semicolons make 44, so with the zero the text must fill the
  // declared size exactly.
  EXPECT_EQ(std::strlen(description) + 1, sizeof description);
  EXPECT_EQ(kind, 2);
}

TEST(LoadSpectrum, AttachesTheBlobAtTheOddOffsets) {
  HostState state;
  const Bytes before = state.bytes;
  // Both extra arguments get non-zero values, and the expectations below still hold for the image
  // alone.
  ASSERT_TRUE(Load(GoodImage(), state, 0xFFFFFF00u, 0xDEADBEEF));
  ASSERT_NE(state.Data(), nullptr);
  EXPECT_EQ(state.Size(), 279u);
  EXPECT_EQ(std::memcmp(state.Data(), "DISK", 4), 0);
  // Nothing outside the two fields changed.
  for (std::size_t i = 0; i < state.bytes.size(); ++i) {
    // The pointer and size fields run from the data offset to the end of the minimum state, so
    // this one range skips both.
    if (i >= TD0_ATTACHED_DATA_OFFSET && i < TD0_SPECTRUM_STATE_MIN_SIZE) continue;
    ASSERT_EQ(state.bytes[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(ErrorText(), "");
  // The attached blob belongs to the caller after a load, so each successful load in these tests
  // is paired with a release.
  ReleaseData(state.Data());
}

TEST(LoadSpectrum, FailureLeavesTheStateAndSetsTheMessage) {
  HostState state;
  int marker = 0;
  // The address of a local stands for an earlier attachment. It did not come from the plug-in, so
  // it must not be passed to ReleaseData, and a load must replace the pointer without freeing it.
  state.Attach(&marker, 1234);
  const Bytes before = state.bytes;

  struct Case {
    Bytes image;
    const char* message;
  };
  // The order matters for the last case: it fails with an empty message right after a case that
  // left a text, which shows that a failed load replaces the old message even when it has none of
  // its own.
  const Case cases[] = {
      {{}, "Teledisk signature not found."},
      {Bytes{'T', 'D'}, "Teledisk signature not found."},
      {[] { auto b = GoodImage(); b[2] = 1; return b; }(), "Volume sequence in TD0-file is not 0."},
      {[] { auto b = GoodImage(); b[4] = 22; return b; }(), "Unsupported Teledisk version."},
      {ImageBuilder().Header().Build(), "Suddenly end of input data."},
      {ImageBuilder().Header().EndMarker().Build(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Load(c.image, state));
    EXPECT_EQ(state.bytes, before);
    EXPECT_EQ(ErrorText(), c.message);
    EXPECT_EQ(ErrorText(), c.message) << "a second read gives the same text";
  }
  // A null pointer with a non-zero size is an empty image, never read.
  EXPECT_FALSE(LoadSpectrum(nullptr, 100, 0, state.get(), 0));
  EXPECT_EQ(ErrorText(), "Teledisk signature not found.");

  // A success clears the message and overwrites what was attached.
  ASSERT_TRUE(Load(GoodImage(), state));
  EXPECT_EQ(ErrorText(), "");
  EXPECT_NE(static_cast<void*>(state.Data()), static_cast<void*>(&marker));
  ReleaseData(state.Data());
}

TEST(SaveSpectrum, NothingAttachedOrNoDiskChunkIsRefused) {
  HostState state;
  state.Attach(nullptr, 0);
  // This failed load leaves nothing attached and also plants the message that the last expectation
  // looks for after both refused saves.
  ASSERT_FALSE(Load(Bytes{'X'}, state));
  EXPECT_FALSE(SaveSpectrum("unused.td0", state.get()));
  Bytes preview = {'P', 'R', 'V', 'W', 0, 0, 0, 0};
  state.Attach(preview.data(), static_cast<std::uint32_t>(preview.size()));
  EXPECT_FALSE(SaveSpectrum("unused.td0", state.get()));
  // A save never touches the pending message.
  EXPECT_EQ(ErrorText(), "Teledisk signature not found.");
}

TEST(ReleaseData, NullDoesNothing) { ReleaseData(nullptr); }

}  // namespace
