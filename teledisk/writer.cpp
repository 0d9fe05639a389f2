#include "teledisk/writer.h"

#include <algorithm>
#include <bit>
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

// The nine bytes written before a sector's data: its id, size code, flags,
// the check of `data`, and the data block's length and encoding.
void PutLead(std::uint8_t* lead, const SectorRecord& record, std::uint8_t size_code,
             std::span<const std::uint8_t> data) {
  lead[0] = record.id_cylinder;
  lead[1] = record.id_side;
  lead[2] = record.id_sector;
  lead[3] = size_code;
  lead[4] = 0;
  lead[5] = OneByteCheck(UpdateCrc16(data));
  PutLe16(lead + 6, static_cast<std::uint16_t>(data.size() + 1));
  lead[8] = 0;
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
      rows_(kRows * kRowWords, 0),
      row_count_(kRows, 0),
      start_(new std::uint64_t[kRows * kSectorNumbers]),
      data_length_(new std::uint16_t[kRows * kSectorNumbers]),
      side_byte_(new std::uint8_t[kRows * kSectorNumbers]),
      sector_(1 + kHeadSize + kLargestSector) {
  Index();
  if (problem_ == WriteProblem::kNone) CheckTracks();
}

template <typename Visit>
void TelediskWriter::ForEachIndexed(std::size_t row, Visit visit) const {
  for (std::size_t w = 0; w < kRowWords; ++w) {
    for (std::uint64_t bits = rows_[row * kRowWords + w]; bits != 0; bits &= bits - 1) {
      visit(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  }
}

void TelediskWriter::Index() {
  // The DiskPrefix is passed over whatever it holds.
  input_.Skip(kDiskPrefix.size());
  const std::span<const std::uint8_t> whole = input_.Contiguous();
  if (!whole.empty()) {
    // Heads in memory are read where they lie; Position ends where Read
    // and Skip would have left it.
    std::uint64_t at = input_.Position();
    while (at < whole.size()) {
      const std::size_t got =
          static_cast<std::size_t>(std::min<std::uint64_t>(kSectorRecordHeadSize, whole.size() - at));
      const std::uint8_t* const head = whole.data() + at;
      at += got;
      if (head[0] == kRecordTerminator) break;
      // Without its whole head a record has no defined key or length.
      if (got < kSectorRecordHeadSize) {
        problem_ = WriteProblem::kRecordCutShort;
        break;
      }
      const SectorRecord record = GetSectorRecordHead(head);
      if (!Note(at - got, record)) break;
      at += record.data_length;
    }
    input_.SetPosition(at);
    return;
  }
  const std::uint64_t size = input_.Size();
  std::uint8_t head[kSectorRecordHeadSize];
  while (input_.Position() < size) {
    const std::uint64_t start = input_.Position();
    const std::size_t got = input_.Read(head, sizeof head);
    if (got != 0 && head[0] == kRecordTerminator) return;
    if (got < sizeof head) {
      problem_ = WriteProblem::kRecordCutShort;
      return;
    }
    const SectorRecord record = GetSectorRecordHead(head);
    if (!Note(start, record)) return;
    input_.Skip(record.data_length);
  }
}

bool TelediskWriter::Note(std::uint64_t start, const SectorRecord& record) {
  ++records_;
  if ((record.side & ~kSideBits) != 0) {
    problem_ = WriteProblem::kSide;
    return false;
  }
  const std::uint8_t side = record.side & 1;
  // Records without data count for Sides too.
  sides_ = std::max<std::uint8_t>(sides_, static_cast<std::uint8_t>(side + 1));
  if (record.data_length == 0) return true;
  // A later record with the same key replaces an earlier one.
  const std::size_t row = Row(record.cylinder, side);
  const std::size_t entry = row * kSectorNumbers + record.id_sector;
  std::uint64_t& word = rows_[row * kRowWords + record.id_sector / 64];
  const std::uint64_t bit = std::uint64_t{1} << (record.id_sector % 64);
  row_count_[row] = static_cast<std::uint16_t>(row_count_[row] + ((word & bit) == 0));
  word |= bit;
  start_[entry] = start;
  data_length_[entry] = record.data_length;
  side_byte_[entry] = record.side;
  return true;
}

// Checks what only the surviving records decide: their sizes, how many share
// a track and whether a track's side bytes agree.
void TelediskWriter::CheckTracks() {
  for (std::size_t row = 0; row < kRows; ++row) {
    const std::size_t count = row_count_[row];
    if (count == 0) continue;
    int side_byte = -1;
    ForEachIndexed(row, [&](std::size_t sector) {
      if (problem_ != WriteProblem::kNone) return;
      const std::size_t entry = row * kSectorNumbers + sector;
      if (SizeCodeFor(data_length_[entry]) > kLargestSizeCode) {
        problem_ = WriteProblem::kSectorTooLarge;
        return;
      }
      if (side_byte < 0) side_byte = side_byte_[entry];
      if (side_byte_[entry] != side_byte) problem_ = WriteProblem::kMixedDensity;
    });
    if (problem_ != WriteProblem::kNone) return;
    if (count > kMostSectorsPerTrack) {
      problem_ = WriteProblem::kTrackFull;
      return;
    }
    ++tracks_;
    sectors_ += count;
  }
}

bool TelediskWriter::WriteTo(Stream& output) {
  if (problem_ != WriteProblem::kNone) return false;
  bool complete = true;

  std::uint8_t header[kImageHeaderSize] = {'T', 'D', 0, 0, kWrittenVersion, 0, kDriveType, 0, 0, sides_};
  PutHeaderCheck(header + 10, UpdateCrc16(header, 10));
  complete &= Put(output, header, sizeof header);

  // The head is read at 1..10, the data from 11 on; the lead goes over the
  // head's last nine bytes, right before the data.
  std::uint8_t* const head = sector_.data() + 1;
  std::uint8_t* const lead = head + kHeadSize - kSectorLeadSize;
  std::uint8_t* const data = head + kHeadSize;
  const std::span<const std::uint8_t> whole = input_.Contiguous();
  for (std::size_t cylinder = 0; cylinder < kCylinders; ++cylinder) {
    for (std::size_t side = 0; side < sides_; ++side) {
      const std::size_t row = Row(cylinder, side);
      const std::size_t count = row_count_[row];
      if (count == 0) continue;
      bool first = true;
      ForEachIndexed(row, [&](std::size_t s) {
        const std::size_t entry = row * kSectorNumbers + s;
        if (first) {
          // The track keeps the records' side byte, single-density bit included.
          std::uint8_t track[kTrackHeaderSize] = {static_cast<std::uint8_t>(count),
                                                  static_cast<std::uint8_t>(cylinder), side_byte_[entry], 0};
          track[3] = OneByteCheck(UpdateCrc16(track, 3));
          complete &= Put(output, track, sizeof track);
          first = false;
        }

        const std::uint16_t data_length = data_length_[entry];
        const std::uint8_t size_code = SizeCodeFor(data_length);
        const std::size_t size = std::size_t{128} << size_code;
        // Longer data is cut to the sector; shorter data, or data the input
        // cuts short, is padded with zeros.
        const std::uint64_t start = start_[entry];
        const std::size_t wanted = kHeadSize + std::min<std::size_t>(data_length, size);
        // A whole sector already in memory is checked and written from where
        // it lies, without a copy through the sector buffer.
        if (data_length >= size && start <= whole.size() && whole.size() - start >= wanted) {
          const std::uint8_t* const in_place = whole.data() + start;
          PutLead(lead, GetSectorRecordHead(in_place), size_code, {in_place + kHeadSize, size});
          input_.SetPosition(start + wanted);
          complete &= Put(output, lead, kSectorLeadSize);
          complete &= Put(output, in_place + kHeadSize, size);
          return;
        }
        input_.SetPosition(start);
        const std::size_t got = input_.Read(head, wanted);
        const std::size_t got_data = got > kHeadSize ? got - kHeadSize : 0;
        std::memset(data + got_data, 0, size - got_data);
        PutLead(lead, GetSectorRecordHead(head), size_code, {data, size});
        complete &= Put(output, lead, kSectorLeadSize + size);
      });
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
