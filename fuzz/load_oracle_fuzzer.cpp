// The load's records against a second reading of the same image: the blob
// ReadTeledisk hands a host (its "DISK" chunk, record by record) and what
// tests/support/independent_reader reads of the image's body, which shares
// nothing with the walk and its sinks. Every image either loads in both, to
// the same records, or fails in both, for the same reason. A compressed
// image is expanded by the load's own ImageBody first: the expansions have
// fuzz targets of their own, the walk over the bytes is what is judged here.
#include <cstdint>
#include <span>
#include <vector>

#include "stream/memory_stream.h"
#include "teledisk/blob_reader.h"
#include "teledisk/lzhuf.h"
#include "teledisk/records.h"
#include "tests/support/disk_records.h"
#include "tests/support/independent_reader.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The header's checks in the order a load makes them: signature, volume, version.
td0::LoadError HeaderError(std::span<const std::uint8_t> image) {
  if (image.size() < 12) return td0::LoadError::kSignature;
  const bool plain = image[0] == 'T' && image[1] == 'D';
  const bool compressed = image[0] == 't' && image[1] == 'd';
  if (!plain && !compressed) return td0::LoadError::kSignature;
  if (image[2] != 0) return td0::LoadError::kVolumeSequence;
  if (image[4] < 10 || image[4] > 21) return td0::LoadError::kVersion;
  return td0::LoadError::kNone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static td0::LzhufDecoder decoder;
  const std::span<const std::uint8_t> image(data, size);
  const td0::ReadResult loaded = td0::ReadTeledisk(image, decoder);
  const td0::LoadError header = HeaderError(image);
  Require(td0::CheckImageHeader(image) == header);
  if (header != td0::LoadError::kNone) {
    Require(!loaded.ok() && loaded.error == header);
    return 0;
  }
  td0::MemoryStream expanded;
  const std::span<const std::uint8_t> body =
      image[0] == 'T' ? image.subspan(12) : td0::ImageBody(image, decoder, expanded);
  const td0::test::IndependentReading reading = td0::test::ReadBodyIndependently(body, (image[7] & 0x80) != 0);
  Require(loaded.error == reading.error);
  Require(loaded.ok() == (reading.error == td0::LoadError::kNone));
  if (!loaded.ok()) return 0;
  bool whole = false;
  const std::vector<td0::test::ParsedRecord> records =
      td0::test::ParseDiskBlob(std::span<const std::uint8_t>(loaded.blob.data(), loaded.blob.size()), &whole);
  Require(whole);
  Require(records == reading.records);
  return 0;
}
