// Loads a Teledisk image through an installed td0 in both ways a program can:
// through the plug-in's C interface, as a host does, and through the C++
// core's reader. Both must give the same "DISK" blob. Prints one line about
// the disk and exits 0, or names what went wrong and exits 1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "container/container.h"
#include "td0_plugin.h"
#include "teledisk/blob_reader.h"

namespace {

int Fail(const char* path, const char* what) {
  std::fprintf(stderr, "%s: %s\n", path, what);
  return 1;
}

// The sector records of a "DISK" chunk, counted from its head to the terminator.
std::size_t CountRecords(const std::uint8_t* blob, std::size_t size) {
  std::size_t count = 0;
  std::size_t at = td0::kDiskChunkHeadSize;
  while (at + td0::kSectorRecordHeadSize <= size && blob[at] != td0::kRecordTerminator) {
    at += td0::kSectorRecordHeadSize + td0::GetSectorRecordHead(blob + at).data_length;
    ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IMAGE.td0\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail(path, "cannot be opened");
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), {}};

  char mask[TD0_MASK_TEXT_SIZE];
  char second_mask[TD0_MASK_TEXT_SIZE];
  char description[TD0_DESCRIPTION_TEXT_SIZE];
  unsigned char kind = 0;
  RegisterLoadSpectrum(mask, second_mask, description, &kind);

  // The host's record: only the two fields at the header's offsets are the plug-in's.
  std::vector<unsigned char> state(TD0_SPECTRUM_STATE_MIN_SIZE, 0);
  if (!LoadSpectrum(image.data(), static_cast<std::uint32_t>(image.size()), 0, state.data(), 0)) {
    char message[TD0_ERROR_TEXT_SIZE];
    GetErrorText(message);
    return Fail(path, message);
  }
  void* attached = nullptr;
  std::uint32_t attached_size = 0;
  std::memcpy(&attached, state.data() + TD0_ATTACHED_DATA_OFFSET, sizeof attached);
  std::memcpy(&attached_size, state.data() + TD0_ATTACHED_DATA_SIZE_OFFSET, sizeof attached_size);
  const auto* blob = static_cast<const std::uint8_t*>(attached);

  const td0::ReadResult read = td0::ReadTeledisk(image);
  const bool same = read.ok() && read.blob.size() == attached_size &&
                    std::memcmp(read.blob.data(), blob, attached_size) == 0;
  const std::size_t records = CountRecords(blob, attached_size);
  ReleaseData(attached);
  if (!same) return Fail(path, "the plug-in and the core give different disks");

  std::printf("%s: a %s image of %zu sectors, a %u-byte DISK blob, the same through the plug-in and the core\n",
              path, mask, records, static_cast<unsigned>(attached_size));
  return 0;
}
