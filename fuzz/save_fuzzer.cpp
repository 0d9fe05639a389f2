// The save path: any bytes as the host's attached blob, through FindDiskChunk
// and the writer into memory, then the written image read back. A refused
// write writes nothing; an image that was written loads back to exactly the
// sectors the records call for, and saves again to the same tracks.
#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "container/container.h"
#include "stream/byte_order.h"
#include "stream/memory_stream.h"
#include "teledisk/blob_reader.h"
#include "teledisk/blob_writer.h"

namespace {

struct Expected {
  td0::SectorRecord head;
  std::vector<std::uint8_t> data;
};

// The sectors a save keeps, worked out apart from the writer: the last record
// with data for each cylinder, side and sector number, in that order, its data
// cut or padded to DataLength rounded up to 128 bytes and down to a power of two.
std::vector<Expected> Model(std::span<const std::uint8_t> blob, std::size_t records_at) {
  std::map<std::tuple<int, int, int>, Expected> kept;
  std::size_t at = records_at;
  while (at < blob.size() && blob[at] != td0::kRecordTerminator && blob.size() - at >= td0::kSectorRecordHeadSize) {
    const td0::SectorRecord head = td0::GetSectorRecordHead(blob.data() + at);
    at += td0::kSectorRecordHeadSize;
    const std::size_t present = std::min<std::size_t>(head.data_length, blob.size() - at);
    if (head.data_length != 0) {
      const std::size_t units = (head.data_length + 127u) / 128u;
      std::size_t size = 128;
      while (size * 2 <= units * 128) size *= 2;
      Expected e{head, std::vector<std::uint8_t>(size, 0)};
      std::copy_n(blob.begin() + static_cast<std::ptrdiff_t>(at), std::min(present, size), e.data.begin());
      unsigned code = 0;
      while ((std::size_t{128} << code) < size) ++code;
      e.head.size_code = static_cast<std::uint8_t>(std::min(code, 4u));
      e.head.data_length = static_cast<std::uint16_t>(size);
      kept[{head.cylinder, head.side & 1, head.id_sector}] = std::move(e);
    }
    at += present;
  }
  std::vector<Expected> out;
  for (auto& [key, e] : kept) out.push_back(std::move(e));
  return out;
}

// Saves the records at view's position; an empty result for a refusal.
std::vector<std::uint8_t> Save(td0::Stream& view, td0::WriteProblem* problem = nullptr) {
  td0::TelediskWriter writer(view);
  td0::MemoryStream image;
  const bool complete = writer.WriteTo(image);
  if (problem != nullptr) *problem = writer.problem();
  if (writer.problem() != td0::WriteProblem::kNone) {
    if (complete || image.Size() != 0) __builtin_trap();
    return {};
  }
  if (!complete) __builtin_trap();
  return image.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> blob(data, size);
  td0::MemoryView view(blob);
  if (!td0::FindDiskChunk(view)) return 0;
  const std::size_t records_at = static_cast<std::size_t>(view.Position()) + td0::kDiskPrefix.size();
  td0::WriteProblem problem;
  const std::vector<std::uint8_t> image = Save(view, &problem);
  if (problem != td0::WriteProblem::kNone) return 0;

  const std::vector<Expected> want = Model(blob, records_at);
  const td0::ReadResult loaded = td0::ReadTeledisk(image);
  if (want.empty()) {
    // Only the header and the end marker: a load finds no sector and no message.
    if (image.size() != 16 || loaded.ok() || loaded.error != td0::LoadError::kNoSectors ||
        td0::LoadErrorMessage(loaded.error) != nullptr) {
      __builtin_trap();
    }
    return 0;
  }
  if (!loaded.ok()) __builtin_trap();
  std::size_t at = td0::kDiskChunkHeadSize;
  for (const Expected& e : want) {
    if (loaded.blob.size() - at < td0::kSectorRecordHeadSize + e.data.size()) __builtin_trap();
    const td0::SectorRecord got = td0::GetSectorRecordHead(loaded.blob.data() + at);
    at += td0::kSectorRecordHeadSize;
    if (std::tie(got.cylinder, got.side, got.id_cylinder, got.id_side, got.id_sector, got.size_code, got.data_length) !=
        std::tie(e.head.cylinder, e.head.side, e.head.id_cylinder, e.head.id_side, e.head.id_sector, e.head.size_code,
                 e.head.data_length)) {
      __builtin_trap();
    }
    if (!std::equal(e.data.begin(), e.data.end(), loaded.blob.data() + at)) __builtin_trap();
    at += e.data.size();
  }
  if (at + 1 != loaded.blob.size()) __builtin_trap();

  // Saved again, the tracks are the same; only Sides may drop, when side-1
  // records without data counted for it.
  td0::MemoryView again(loaded.blob);
  again.SetPosition(td0::kChunkHeadSize);
  const std::vector<std::uint8_t> resaved = Save(again);
  if (resaved.size() != image.size() || !std::equal(image.begin() + 12, image.end(), resaved.begin() + 12) ||
      !std::equal(image.begin(), image.begin() + 9, resaved.begin())) {
    __builtin_trap();
  }
  return 0;
}
