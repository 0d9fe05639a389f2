// The model of any bytes as an image: it must accept what the load
// accepts, refuse with the same error, and see the load's records sector by
// sector; its descriptions and the raw layout must stay within their bounds.
#include <cstdint>
#include <cstring>
#include <span>

#include "container/container.h"
#include "teledisk/model.h"
#include "formats/raw_plan.h"
#include "teledisk/blob_reader.h"
#include "tools/td0/describe.h"

namespace {

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// The load's records, in order, against the model's sectors.
void CompareRecords(const td0::DiskImage& got, std::span<const std::uint8_t> blob) {
  std::size_t at = td0::kDiskChunkHeadSize;
  for (const auto& track : got.tracks) {
    for (const auto& s : track.sectors) {
      Require(at + td0::kSectorRecordHeadSize <= blob.size());
      const td0::SectorRecord r = td0::GetSectorRecordHead(blob.data() + at);
      at += td0::kSectorRecordHeadSize;
      Require(r.cylinder == track.cylinder && r.side == track.side);
      Require(r.id_cylinder == s.id_cylinder && r.id_side == s.id_side && r.id_sector == s.id_sector);
      Require(r.size_code == td0::RecordSizeCode(s.size_code));
      Require(r.data_length == s.data_length);
      Require(at + r.data_length <= blob.size());
      const auto data = got.Data(s);
      Require(data.size() == r.data_length && std::memcmp(data.data(), blob.data() + at, data.size()) == 0);
      at += r.data_length;
    }
  }
  // Past the track cap the model holds the records of the tracks before it.
  if (got.tracks_past_limit) {
    Require(at < blob.size());
  } else {
    Require(at + 1 == blob.size() && blob[at] == td0::kRecordTerminator);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  const td0::DiskImage got = td0::ReadDiskImage(image);
  const td0::ReadResult read = td0::ReadTeledisk(image);
  Require(got.loads == read.ok());
  Require(got.error == read.error);
  if (read.ok()) CompareRecords(got, read.blob);

  if (got.salvage) Require(!td0::cli::SalvageText(got).empty());
  for (const auto& m : got.mismatches) {
    Require(!m.check.ok());
    Require(!td0::cli::DescribeMismatch(got, m).empty());
  }
  if (got.comment) {
    for (const auto& line : got.comment->lines) Require(line.find('\0') == std::string::npos);
  }
  for (const auto& track : got.tracks) {
    Require(track.sectors.size() <= track.sector_count);
    for (const auto& s : track.sectors) {
      Require(s.has_data == td0::SectorHasData(s.size_code, s.flags));
      Require((td0::cli::UnnamedSectorFlags(s.flags) & 0x77) == 0);
    }
  }

  // Raw images are built only where that is quick; beyond the limit nothing is.
  const td0::formats::RawPlan plan = td0::formats::PlanRawImage(got);
  const std::size_t raw_size = plan.geometry.image_size();
  if (raw_size <= (std::size_t{4} << 20) || raw_size > td0::formats::kMaxRawImageSize) {
    const td0::formats::RawImage raw = td0::formats::BuildRawImage(got, plan, 0xE5);
    Require(raw.bytes.size() == (raw_size > td0::formats::kMaxRawImageSize ? 0 : raw_size));
  }
  return 0;
}
