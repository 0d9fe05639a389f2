#include "teledisk/writer.h"

#include <algorithm>
#include <cstring>

#include "plugin/container.h"
#include "stream/byte_order.h"
#include "teledisk/crc16.h"
#include "teledisk/records.h"

namespace td0 {

namespace {

constexpr std::uint8_t kWrittenVersion = 21;
constexpr std::uint8_t kDriveType = 2;
// A side byte may carry bit 7 (single density) and bit 0 (the side) only.
constexpr std::uint8_t kSingleDensity = 0x80;
constexpr std::uint8_t kSideBits = kSingleDensity | 0x01;
// The largest SectorCount that is not read as the end of the image.
constexpr std::size_t kMostSectorsPerTrack = 254;
constexpr std::uint8_t kLargestSizeCode = kFirstNoDataSizeCode - 1;
constexpr std::size_t kLargestSector = std::size_t{128} << kLargestSizeCode;
constexpr std::uint8_t kEndOfImage[kTrackHeaderSize] = {kEndMarker, 0, 0, 0};

// The base-2 logarithm of DataLength in 128-byte units, rounded up to whole
// units and then down: 300 bytes give code 1, a 256-byte sector.
std::uint8_t SizeCodeFor(std::uint16_t data_length) {
  unsigned units = (data_length + 127u) >> 7;
  std::uint8_t code = 0;
  while (units > 1) {
    ++code;
    units >>= 1;
  }
  return code;
}

bool Put(Stream& output, const std::uint8_t* bytes, std::size_t count) {
  return output.Write(bytes, count) == count;
}

}  // namespace

const char* WriteProblemMessage(WriteProblem problem) noexcept {
  switch (problem) {
    case WriteProblem::kNone:
      return nullptr;
    case WriteProblem::kSide:
      return "A sector lies on a side other than 0 or 1.";
    case WriteProblem::kSectorTooLarge:
      return "A sector holds more than 32640 bytes.";
    case WriteProblem::kTrackFull:
      return "A track holds more than 254 sectors.";
    case WriteProblem::kMixedDensity:
      return "A track mixes single- and double-density sectors.";
    case WriteProblem::kRecordCutShort:
      return "The sector records end inside a record.";
  }
  return nullptr;
}

TelediskWriter::TelediskWriter(Stream& input)
    : input_(input),
      index_(kCylinders * kSides * kSectorNumbers, 0),
      counts_(kCylinders * kSides, 0),
      sector_(kSectorLeadSize + kLargestSector) {
  Index();
  if (problem_ == WriteProblem::kNone) CheckTracks();
}

void TelediskWriter::Index() {
  // The DiskPrefix is passed over whatever it holds.
  input_.Skip(kDiskPrefix.size());
  const std::uint64_t size = input_.Size();
  std::uint8_t head[kSectorRecordHeadSize];
  while (input_.Position() < size) {
    const std::uint64_t start = input_.Position();
    const std::size_t got = input_.Read(head, sizeof head);
    if (got != 0 && head[0] == kRecordTerminator) return;
    // Without its whole head a record has no defined key or length.
    if (got < sizeof head) {
      problem_ = WriteProblem::kRecordCutShort;
      return;
    }
    ++records_;
    const SectorRecord record = GetSectorRecordHead(head);
    if ((record.side & ~kSideBits) != 0) {
      problem_ = WriteProblem::kSide;
      return;
    }
    const std::uint8_t side = record.side & 1;
    // Records without data count for Sides too.
    sides_ = std::max<std::uint8_t>(sides_, static_cast<std::uint8_t>(side + 1));
    input_.Skip(record.data_length);
    // A later record with the same key replaces an earlier one.
    if (record.data_length != 0) {
      std::uint64_t& entry = Entry(record.cylinder, side, record.id_sector);
      if (entry == 0) ++Count(record.cylinder, side);
      entry = start;
    }
  }
}

// Checks what only the surviving records decide: their sizes, how many share
// a track and whether a track's side bytes agree.
void TelediskWriter::CheckTracks() {
  std::uint8_t head[kSectorRecordHeadSize];
  for (std::size_t cylinder = 0; cylinder < kCylinders; ++cylinder) {
    for (std::size_t side = 0; side < kSides; ++side) {
      const std::size_t count = Count(cylinder, side);
      if (count == 0) continue;
      int side_byte = -1;
      for (std::size_t sector = 0; sector < kSectorNumbers; ++sector) {
        const std::uint64_t start = Entry(cylinder, side, sector);
        if (start == 0) continue;
        input_.SetPosition(start);
        input_.Read(head, sizeof head);
        const SectorRecord record = GetSectorRecordHead(head);
        if (SizeCodeFor(record.data_length) > kLargestSizeCode) {
          problem_ = WriteProblem::kSectorTooLarge;
          return;
        }
        if (side_byte < 0) side_byte = record.side;
        if (record.side != side_byte) {
          problem_ = WriteProblem::kMixedDensity;
          return;
        }
      }
      if (count > kMostSectorsPerTrack) {
        problem_ = WriteProblem::kTrackFull;
        return;
      }
      ++tracks_;
      sectors_ += count;
    }
  }
}

bool TelediskWriter::WriteTo(Stream& output) {
  if (problem_ != WriteProblem::kNone) return false;
  bool complete = true;

  std::uint8_t header[kImageHeaderSize] = {'T', 'D', 0, 0, kWrittenVersion, 0, kDriveType, 0, 0, sides_};
  PutHeaderCheck(header + 10, UpdateCrc16(header, 10));
  complete &= Put(output, header, sizeof header);

  std::uint8_t* const sector = sector_.data();
  std::uint8_t* const data = sector + kSectorLeadSize;
  std::uint8_t head[kSectorRecordHeadSize];
  for (std::size_t cylinder = 0; cylinder < kCylinders; ++cylinder) {
    for (std::size_t side = 0; side < sides_; ++side) {
      const std::size_t count = Count(cylinder, side);
      if (count == 0) continue;
      bool first = true;
      for (std::size_t s = 0; s < kSectorNumbers; ++s) {
        const std::uint64_t start = Entry(cylinder, side, s);
        if (start == 0) continue;
        input_.SetPosition(start);
        input_.Read(head, sizeof head);
        const SectorRecord record = GetSectorRecordHead(head);
        if (first) {
          // The track keeps the records' side byte, single-density bit included.
          std::uint8_t track[kTrackHeaderSize] = {static_cast<std::uint8_t>(count),
                                                  static_cast<std::uint8_t>(cylinder), record.side, 0};
          track[3] = OneByteCheck(UpdateCrc16(track, 3));
          complete &= Put(output, track, sizeof track);
          first = false;
        }

        const std::uint8_t size_code = SizeCodeFor(record.data_length);
        const std::size_t size = std::size_t{128} << size_code;
        // Longer data is cut to the sector; shorter data, or data the input
        // cuts short, is padded with zeros.
        const std::size_t got = input_.Read(data, std::min<std::size_t>(record.data_length, size));
        std::memset(data + got, 0, size - got);
        sector[0] = record.id_cylinder;
        sector[1] = record.id_side;
        sector[2] = record.id_sector;
        sector[3] = size_code;
        sector[4] = 0;
        sector[5] = OneByteCheck(UpdateCrc16({data, size}));
        PutLe16(sector + 6, static_cast<std::uint16_t>(size + 1));
        sector[8] = 0;
        complete &= Put(output, sector, kSectorLeadSize + size);
      }
    }
  }
  complete &= Put(output, kEndOfImage, sizeof kEndOfImage);
  return complete;
}

WriteProblem WriteTeledisk(Stream& output, Stream& input) {
  TelediskWriter writer(input);
  writer.WriteTo(output);
  return writer.problem();
}

}  // namespace td0
