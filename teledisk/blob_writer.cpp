#include "teledisk/blob_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "container/container.h"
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
constexpr std::size_t kLargestSector = SectorSize(kLargestSizeCode);
constexpr std::uint8_t kEndOfImage[kTrackHeaderSize] = {kEndMarker, 0, 0, 0};
// Output is written in pieces of about this size: few calls into a file,
// each piece copied out while it is still in the nearest caches.
constexpr std::size_t kFlushSize = 16 * 1024;

// The base-2 logarithm of DataLength in 128-byte units, rounded up to whole
// units and then down: 300 bytes give code 1, a 256-byte sector.
std::uint8_t SizeCodeFor(std::uint16_t data_length) {
  const unsigned units = (data_length + 127u) >> 7;
  return units == 0 ? 0 : static_cast<std::uint8_t>(std::bit_width(units) - 1);
}

bool Put(Stream& output, const std::uint8_t* bytes, std::size_t count) {
  return output.Write(bytes, count) == count;
}

// The nine bytes written before a sector's `size` bytes of data: its ID
// field, size code, flags, the check `r` of the data, and the data block's
// length and encoding.
void PutLead(std::uint8_t* lead, const std::uint8_t (&id)[3], std::uint8_t size_code, std::size_t size,
             std::uint16_t r) {
  PutSectorHeader(lead, {id[0], id[1], id[2], size_code, 0, OneByteCheck(r)});
  PutLe16(lead + 6, static_cast<std::uint16_t>(size + 1));
  lead[8] = 0;
}

// The input's bytes for both passes, one walk whatever the input: served
// where they lie when the input shows them in memory, else read into the
// caller's buffer. Keeps its own place and leaves the input there on Finish,
// as reading and skipping through the input would have.
class RecordCursor {
 public:
  explicit RecordCursor(Stream& input) : input_(input), at_(input.Position()) {
    const std::span<const std::uint8_t> whole = input.Contiguous();
    bytes_ = whole.empty() ? nullptr : whole.data();
    end_ = whole.empty() ? input.Size() : whole.size();
  }

  bool in_memory() const noexcept { return bytes_ != nullptr; }
  std::uint64_t at() const noexcept { return at_; }
  bool AtEnd() const noexcept { return at_ >= end_; }

  // Up to `count` bytes from `from` on, fewer where the input ends: where
  // they lie in memory, or `buffer` holding them. `got` is how many.
  const std::uint8_t* Take(std::uint64_t from, std::size_t count, std::uint8_t* buffer, std::size_t& got) {
    if (in_memory()) {
      const std::uint64_t begin = std::min(from, end_);
      got = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - begin));
      at_ = from + got;
      return bytes_ + static_cast<std::size_t>(begin);
    }
    input_.SetPosition(from);
    got = input_.Read(buffer, count);
    at_ = from + got;
    return buffer;
  }
  // Saturates as Stream::Skip does.
  void Skip(std::uint64_t count) noexcept { at_ = count > UINT64_MAX - at_ ? UINT64_MAX : at_ + count; }
  // Asks for the bytes `ahead` past the place to be fetched into the caches.
  // Inlined at once: a function that only prefetches is otherwise dropped as
  // one without effect.
  __attribute__((always_inline)) void Prefetch(std::uint64_t ahead) const noexcept {
    if (in_memory() && ahead < end_ && at_ < end_ - ahead) {
      __builtin_prefetch(bytes_ + static_cast<std::size_t>(at_ + ahead));
    }
  }
  void Finish() { input_.SetPosition(at_); }

 private:
  Stream& input_;
  // The input's bytes when they lie in memory, else null.
  const std::uint8_t* bytes_;
  std::uint64_t at_;
  std::uint64_t end_;
};

}  // namespace

TelediskWriter::TelediskWriter(Stream& input) : input_(input) {
  // Room for a disk of 128-byte sectors: one block in all but unusual disks.
  const std::uint64_t position = input.Position(), size = input.Size();
  const std::uint64_t rest = size > position ? size - position : 0;
  entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(rest / (kHeadSize + 128) + 16, 1u << 20)));
  Index();
  if (problem_ == WriteProblem::kNone) Arrange();
  // A piece of output, and room past it for a track header and the largest sector.
  if (problem_ == WriteProblem::kNone) staging_.resize(kFlushSize + kTrackHeaderSize + kSectorLeadSize + kLargestSector);
}

void TelediskWriter::Index() {
  // Counted in locals: the compiler need not store them at every record in
  // case the list's growth wrote over them.
  std::size_t records = 0;
  std::uint8_t side_bits = 0;
  // The DiskPrefix is passed over whatever it holds.
  input_.Skip(kDiskPrefix.size());
  RecordCursor cursor(input_);
  const std::uint64_t first_record = cursor.at();
  first_record_ = first_record;
  std::uint8_t buffer[kSectorRecordHeadSize];
  while (!cursor.AtEnd()) {
    const std::uint64_t start = cursor.at();
    std::size_t got = 0;
    const std::uint8_t* const head = cursor.Take(start, kSectorRecordHeadSize, buffer, got);
    if (got != 0 && head[0] == kRecordTerminator) break;
    // Without its whole head a record has no defined key or length.
    if (got < kSectorRecordHeadSize) {
      problem_ = WriteProblem::kRecordCutShort;
      break;
    }
    const SectorRecord record = GetSectorRecordHead(head);
    ++records;
    if ((record.side & ~kSideBits) != 0) {
      problem_ = WriteProblem::kSide;
      break;
    }
    const auto side = static_cast<std::uint8_t>(record.side & 1);
    // Records without data count for Sides too.
    side_bits |= record.side;
    if (record.data_length != 0) {
      const std::uint64_t place = start - first_record;
      if (place > UINT32_MAX) {
        problem_ = WriteProblem::kInputTooLarge;
        break;
      }
      entries_.push_back({static_cast<std::uint32_t>(place), record.data_length,
                          static_cast<std::uint16_t>(record.cylinder * 2 + side),
                          record.side, {record.id_cylinder, record.id_side, record.id_sector},
                          SizeCodeFor(record.data_length)});
    }
    cursor.Skip(record.data_length);
    // Each head's place follows from the one before, a chain of cache misses
    // over a large disk in memory; sectors mostly share one size, so the
    // heads a few records on are fetched ahead.
    cursor.Prefetch(8 * (kSectorRecordHeadSize + record.data_length));
  }
  cursor.Finish();
  records_ = records;
  sides_ = (side_bits & 1) != 0 ? 2 : 1;
}

void TelediskWriter::Arrange() {
  // Tracks usually come in order, each in one run; anything else is sorted
  // by track first, keeping input order within a track (places only grow).
  if (!std::is_sorted(entries_.begin(), entries_.end(),
                      [](const Entry& a, const Entry& b) { return a.row < b.row; })) {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.row < b.row || (a.row == b.row && a.place < b.place);
    });
  }
  std::size_t out = 0;
  for (std::size_t first = 0; first < entries_.size();) {
    std::size_t last = first + 1;
    bool ascending = true;
    while (last < entries_.size() && entries_[last].row == entries_[first].row) {
      ascending &= entries_[last].id[2] > entries_[last - 1].id[2];
      ++last;
    }
    const std::size_t track = out;
    if (ascending) {
      if (out != first) std::copy(entries_.begin() + first, entries_.begin() + last, entries_.begin() + out);
      out += last - first;
    } else {
      out = ArrangeTrack(first, last, out);
    }
    if (!CheckTrack(track, out)) return;
    first = last;
  }
  entries_.resize(out);
}

// Checks what only the surviving records of a track decide: their sizes,
// how many there are and whether their side bytes agree.
bool TelediskWriter::CheckTrack(std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    if (entries_[i].size_code > kLargestSizeCode) {
      problem_ = WriteProblem::kSectorTooLarge;
      return false;
    }
    if (entries_[i].side_byte != entries_[first].side_byte) {
      problem_ = WriteProblem::kMixedDensity;
      return false;
    }
  }
  if (last - first > kMostSectorsPerTrack) {
    problem_ = WriteProblem::kTrackFull;
    return false;
  }
  ++tracks_;
  sectors_ += last - first;
  return true;
}

std::size_t TelediskWriter::ArrangeTrack(std::size_t first, std::size_t last, std::size_t out) {
  if (slots_.empty()) {
    slots_.resize(kSectorNumbers);
    sorted_.resize(kSectorNumbers);
  }
  std::uint64_t present[kSectorNumbers / 64] = {};
  // A later record with the same sector number replaces an earlier one.
  for (std::size_t i = first; i < last; ++i) {
    const std::uint8_t s = entries_[i].id[2];
    slots_[s] = i;
    present[s / 64] |= std::uint64_t{1} << (s % 64);
  }
  std::size_t n = 0;
  for (std::size_t w = 0; w < std::size(present); ++w) {
    for (std::uint64_t bits = present[w]; bits != 0; bits &= bits - 1) {
      sorted_[n++] = entries_[slots_[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))]];
    }
  }
  std::copy_n(sorted_.begin(), n, entries_.begin() + static_cast<std::ptrdiff_t>(out));
  return out + n;
}

bool TelediskWriter::Flush(Stream& output) {
  const bool complete = Put(output, staging_.data(), staged_);
  staged_ = 0;
  return complete;
}

bool TelediskWriter::WriteTo(Stream& output) {
  if (problem_ != WriteProblem::kNone) return false;
  staged_ = 0;
  bool complete = true;

  std::uint8_t* const header = staging_.data();
  PutImageHeader(header, {{'T', 'D'}, 0, 0, kWrittenVersion, 0, kDriveType, 0, 0, sides_, 0});
  PutLe16(header + 10, Crc16(header, 10));
  staged_ = kImageHeaderSize;

  RecordCursor cursor(input_);
  for (std::size_t first = 0; first < entries_.size();) {
    std::size_t last = first + 1;
    while (last < entries_.size() && entries_[last].row == entries_[first].row) ++last;
    const std::size_t track_bytes = kTrackHeaderSize + kSectorLeadSize + kLargestSector;
    if (staging_.size() - staged_ < track_bytes) complete &= Flush(output);
    // The track keeps the records' side byte, single-density bit included.
    std::uint8_t* const track = staging_.data() + staged_;
    PutTrackHeader(track, {static_cast<std::uint8_t>(last - first), static_cast<std::uint8_t>(entries_[first].row / 2),
                           entries_[first].side_byte, 0});
    track[3] = OneByteCheck(Crc16(track, 3));
    staged_ += kTrackHeaderSize;

    for (std::size_t i = first; i < last; ++i) {
      const Entry& entry = entries_[i];
      const std::uint8_t size_code = entry.size_code;
      const std::size_t size = SectorSize(size_code);
      if (staging_.size() - staged_ < kSectorLeadSize + size) complete &= Flush(output);
      std::uint8_t* const lead = staging_.data() + staged_;
      std::uint8_t* const data = lead + kSectorLeadSize;
      // Longer data is cut to the sector; shorter data, or data the input
      // cuts short, is padded with zeros.
      std::size_t got_data = 0;
      const std::uint8_t* const in = cursor.Take(first_record_ + entry.place + kHeadSize,
                                                 std::min<std::size_t>(entry.data_length, size), data, got_data);
      std::uint16_t r = 0;
      // A whole sector in memory is checked as it is copied: its bytes are
      // read once.
      if (cursor.in_memory() && got_data == size) {
        r = CopyWithCrc16(data, {in, size});
      } else {
        if (cursor.in_memory()) std::memcpy(data, in, got_data);
        std::memset(data + got_data, 0, size - got_data);
        r = Crc16(std::span<const std::uint8_t>(data, size));
      }
      PutLead(lead, entry.id, size_code, size, r);
      staged_ += kSectorLeadSize + size;
      if (staged_ >= kFlushSize) complete &= Flush(output);
    }
    first = last;
  }
  cursor.Finish();
  if (staging_.size() - staged_ < sizeof kEndOfImage) complete &= Flush(output);
  std::memcpy(staging_.data() + staged_, kEndOfImage, sizeof kEndOfImage);
  staged_ += sizeof kEndOfImage;
  complete &= Flush(output);
  return complete;
}

WriteProblem WriteTeledisk(Stream& output, Stream& input) {
  TelediskWriter writer(input);
  writer.WriteTo(output);
  return writer.problem();
}

}  // namespace td0
