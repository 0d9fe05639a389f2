/*
 * Appends the parts of an image to one byte vector in the order the methods are called, with no
 * check that the order makes sense. With computed checks, header, comment and track checks are
 * settled as each part is written. A sector's check depends on data that come later, so Sector
 * notes where it stands and the next block method fills it in.
 */
#include "tests/support/image_builder.h"

#include <algorithm>

#include "stream/byte_order.h"
#include "teledisk/crc16.h"

namespace td0::test {

void ImageBuilder::Le16(std::uint16_t v) {
  bytes_.push_back(static_cast<std::uint8_t>(v));
  bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
}

ImageBuilder& ImageBuilder::Header(const HeaderFields& f) {
  Raw({f.signature[0], f.signature[1], f.volume_sequence, f.check_signature, f.version, f.data_rate,
       f.drive_type, f.stepping, f.dos_allocation, f.sides});
  if (checks_ == Checks::kComputed) {
    // Covers the ten bytes just appended; fields.header_check is ignored in this mode.
    Le16(Crc16({bytes_.data() + bytes_.size() - 10, 10}));
    return *this;
  }
  Le16(f.header_check);
  return *this;
}

ImageBuilder& ImageBuilder::CommentHeader(std::uint16_t length) {
  Le16(0);
  Le16(length);
  Raw({100, 0, 1, 12, 0, 0});  // 2000-01-01 12:00:00
  return *this;
}

ImageBuilder& ImageBuilder::Comment(std::string_view text) {
  const std::size_t at = bytes_.size();
  CommentHeader(static_cast<std::uint16_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  if (checks_ == Checks::kComputed) {
    // Skips the check's own two bytes, and can run only once the text is in place.
    PutLe16(bytes_.data() + at, Crc16({bytes_.data() + at + 2, bytes_.size() - at - 2}));
  }
  return *this;
}

ImageBuilder& ImageBuilder::Track(std::uint8_t sector_count, std::uint8_t cylinder,
                                  std::uint8_t side, std::uint8_t check) {
  if (checks_ == Checks::kComputed) {
    const std::uint8_t head[3] = {sector_count, cylinder, side};
    // Replaces whatever `check` the caller passed.
    check = OneByteCheck(Crc16(head));
  }
  return Raw({sector_count, cylinder, side, check});
}

ImageBuilder& ImageBuilder::Sector(std::uint8_t id_cylinder, std::uint8_t id_side,
                                   std::uint8_t id_sector, std::uint8_t size_code,
                                   std::uint8_t flags, std::uint8_t check) {
  Raw({id_cylinder, id_side, id_sector, size_code, flags, check});
  // An index rather than a pointer, as later appends may move the bytes. A sector that gets no
  // block keeps the check given here.
  data_check_at_ = bytes_.size() - 1;
  data_check_pending_ = true;
  return *this;
}

void ImageBuilder::SetDataCheck(std::span<const std::uint8_t> data) {
  if (checks_ == Checks::kComputed && data_check_pending_) {
    bytes_[data_check_at_] = OneByteCheck(Crc16(data));
  }
  // Cleared in both modes, so a second block after the same sector leaves the check alone.
  data_check_pending_ = false;
}

ImageBuilder& ImageBuilder::RawBlock(std::span<const std::uint8_t> data) {
  SetDataCheck(data);
  // The extra one is the encoding byte, so at most 65534 bytes of data fit the length field.
  Le16(static_cast<std::uint16_t>(data.size() + 1));
  bytes_.push_back(0);
  return Raw(data);
}

ImageBuilder& ImageBuilder::RepeatBlock(std::uint16_t count, std::uint8_t first,
                                        std::uint8_t second) {
  // The expanded data only matters for a computed check; a large test disk
  // of repeat blocks would spend most of its time here otherwise.
  if (checks_ == Checks::kComputed) {
    Bytes data(2 * std::size_t{count});
    for (std::size_t i = 0; i < data.size(); i += 2) {
      data[i] = first;
      data[i + 1] = second;
    }
    SetDataCheck(data);
  }
  // Needed when checks are as given, since SetDataCheck is then skipped.
  data_check_pending_ = false;
  // One encoding byte, two of count and two of pattern. `count` is in pairs: 256 fills a 512-byte
  // sector.
  Le16(5);
  bytes_.push_back(1);
  Le16(count);
  return Raw({first, second});
}

ImageBuilder& ImageBuilder::RunsBlock(std::span<const std::uint8_t> runs) {
  return RunsBlock(runs, static_cast<std::uint16_t>(runs.size() + 1));
}

// `block_length` is written as it is and may disagree with the runs; the check still comes from
// all of them.
ImageBuilder& ImageBuilder::RunsBlock(std::span<const std::uint8_t> runs,
                                      std::uint16_t block_length) {
  // What the runs expand to: 00 n bytes[n], 01 n pattern[2], any other kind nothing.
  Bytes data;
  // Runs cut short are expanded as far as their bytes reach, without reading past the end. As an
  // example, 01 with n = 250 and a pair gives 500 bytes, and 00 with n = 12 adds 12, making 512.
  for (std::size_t i = 0; i < runs.size();) {
    const std::uint8_t kind = runs[i++];
    if (kind > 1 || i >= runs.size()) continue;
    const std::size_t n = runs[i++];
    if (kind == 0) {
      for (std::size_t k = 0; k < n && i < runs.size(); ++k) data.push_back(runs[i++]);
    } else if (i + 2 <= runs.size()) {
      for (std::size_t k = 0; k < n; ++k) data.insert(data.end(), {runs[i], runs[i + 1]});
      i += 2;
    }
  }
  SetDataCheck(data);
  Le16(block_length);
  bytes_.push_back(2);
  return Raw(runs);
}

ImageBuilder& ImageBuilder::EndMarker(std::uint8_t cylinder, std::uint8_t side) {
  // The last byte stays 0 even when checks are computed.
  return Raw({0xFF, cylinder, side, 0});
}

ImageBuilder& ImageBuilder::Raw(std::initializer_list<std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

ImageBuilder& ImageBuilder::Raw(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Bytes ImageBuilder::Body() const {
  return bytes_.size() > 12 ? Bytes(bytes_.begin() + 12, bytes_.end()) : Bytes{};
}

Bytes DiskBeyond(std::size_t blob_limit) {
  ImageBuilder b;
  b.Header();
  // Each sector is counted as 10 bytes plus its 16384 of data, and one more passes the limit: 64
  // MiB / 16394 gives 4093, so 4094 sectors.
  const std::size_t sectors = blob_limit / (10 + 16384) + 1;
  for (std::size_t done = 0; done < sectors;) {
    // At most 200 a track keeps the count within a byte and clear of FF, the end marker. 4094
    // sectors make 20 full tracks and one of 94.
    const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(200, sectors - done));
    b.Track(count, static_cast<std::uint8_t>(done / 200), 0);
    for (std::uint8_t s = 0; s < count; ++s) b.Sector(0, 0, s, 7).RepeatBlock(8192, 0xAB, 0xCD);
    done += count;
  }
  return b.Build();
}

Bytes Fill(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

Bytes Ramp(std::size_t count, std::uint8_t start) {
  Bytes b(count);
  // Steps of 7 run through all 256 values before repeating, and i / 256 shifts each further run by
  // one: from start 0, byte 0 is 0 and byte 256 is 1.
  for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(start + i * 7 + i / 256);
  return b;
}

}  // namespace td0::test
