// The whole load as a host drives it: any bytes as an image, then the
// pending message and the release of whatever was attached. An attached blob
// is one well-formed "DISK" chunk; a plain image compressed by the test
// encoders, either way, loads to the same result.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "container/container.h"
#include "stream/byte_order.h"
#include "td0_plugin.h"
#include "tests/support/compressed_image.h"

namespace {

struct Outcome {
  bool ok = false;
  std::string message;
  std::vector<std::uint8_t> blob;
};

// Records back to back from the prefix on, each of a size a sector can have,
// up to the terminator at the very end; the chunk's size counts them.
bool WellFormed(const std::vector<std::uint8_t>& blob) {
  if (blob.size() < td0::kDiskChunkHeadSize + 1 || !std::equal(td0::kDiskTag.begin(), td0::kDiskTag.end(), blob.begin()) ||
      td0::GetLe32(blob.data() + 4) != blob.size() - td0::kDiskChunkHeadSize ||
      !std::equal(td0::kDiskPrefix.begin(), td0::kDiskPrefix.end(), blob.begin() + td0::kChunkHeadSize)) {
    return false;
  }
  std::size_t at = td0::kDiskChunkHeadSize;
  while (blob[at] != td0::kRecordTerminator) {
    if (blob.size() - at < td0::kSectorRecordHeadSize + 1) return false;
    const td0::SectorRecord r = td0::GetSectorRecordHead(blob.data() + at);
    const bool sized = r.data_length == 0 || (r.size_code <= td0::kLargestRecordSizeCode && r.data_length >= 128 && r.data_length <= 16384 &&
                                              (r.data_length & (r.data_length - 1)) == 0);
    if (!sized || blob[at + 6] != 0 || blob[at + 7] != 0) return false;
    at += td0::kSectorRecordHeadSize + r.data_length;
    if (at >= blob.size()) return false;
  }
  return at + 1 == blob.size();
}

Outcome Load(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> state(TD0_SPECTRUM_STATE_MIN_SIZE, 0);
  void* none = nullptr;
  std::memcpy(state.data() + TD0_ATTACHED_DATA_OFFSET, &none, sizeof none);
  Outcome out;
  out.ok = LoadSpectrum(data, static_cast<std::uint32_t>(size), 0, state.data(), 0) != 0;
  char message[TD0_ERROR_TEXT_SIZE];
  GetErrorText(message);
  if (std::strlen(message) >= sizeof message) __builtin_trap();
  out.message = message;
  void* blob = nullptr;
  std::memcpy(&blob, state.data() + TD0_ATTACHED_DATA_OFFSET, sizeof blob);
  // A failed load attaches nothing; a successful one always attaches a blob.
  if (out.ok != (blob != nullptr)) __builtin_trap();
  if (blob != nullptr) {
    std::uint32_t length = 0;
    std::memcpy(&length, state.data() + TD0_ATTACHED_DATA_SIZE_OFFSET, sizeof length);
    const auto* bytes = static_cast<const std::uint8_t*>(blob);
    out.blob.assign(bytes, bytes + length);
    if (!out.message.empty() || !WellFormed(out.blob)) __builtin_trap();
  }
  ReleaseData(blob);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Outcome plain = Load(data, size);
  // A plain image whose header passes: its compressed twins read the same
  // (up to 16 KiB, to keep the runs quick).
  if (size < 12 || size > 16384 || data[0] != 'T' || data[1] != 'D' || data[2] != 0 || data[4] < 10 || data[4] > 21) {
    return 0;
  }
  std::vector<std::uint8_t> image(data, data + size);
  for (const std::uint8_t version : {std::uint8_t{21}, std::uint8_t{11}}) {
    image[4] = version;
    const std::vector<std::uint8_t> twin = td0::test::CompressImage(image);
    const Outcome packed = Load(twin.data(), twin.size());
    if (packed.ok != plain.ok || packed.message != plain.message || packed.blob != plain.blob) __builtin_trap();
  }
  return 0;
}
