#include "tests/support/image_builder.h"

namespace td0::test {

void ImageBuilder::Le16(std::uint16_t v) {
  bytes_.push_back(static_cast<std::uint8_t>(v));
  bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
}

ImageBuilder& ImageBuilder::Header(const HeaderFields& f) {
  Raw({f.signature[0], f.signature[1], f.volume_sequence, f.check_signature, f.version, f.data_rate,
       f.drive_type, f.stepping, f.dos_allocation, f.sides});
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
  CommentHeader(static_cast<std::uint16_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

ImageBuilder& ImageBuilder::Track(std::uint8_t sector_count, std::uint8_t cylinder,
                                  std::uint8_t side, std::uint8_t check) {
  return Raw({sector_count, cylinder, side, check});
}

ImageBuilder& ImageBuilder::Sector(std::uint8_t id_cylinder, std::uint8_t id_side,
                                   std::uint8_t id_sector, std::uint8_t size_code,
                                   std::uint8_t flags, std::uint8_t check) {
  return Raw({id_cylinder, id_side, id_sector, size_code, flags, check});
}

ImageBuilder& ImageBuilder::RawBlock(std::span<const std::uint8_t> data) {
  Le16(static_cast<std::uint16_t>(data.size() + 1));
  bytes_.push_back(0);
  return Raw(data);
}

ImageBuilder& ImageBuilder::RepeatBlock(std::uint16_t count, std::uint8_t first,
                                        std::uint8_t second) {
  Le16(5);
  bytes_.push_back(1);
  Le16(count);
  return Raw({first, second});
}

ImageBuilder& ImageBuilder::RunsBlock(std::span<const std::uint8_t> runs) {
  return RunsBlock(runs, static_cast<std::uint16_t>(runs.size() + 1));
}

ImageBuilder& ImageBuilder::RunsBlock(std::span<const std::uint8_t> runs,
                                      std::uint16_t block_length) {
  Le16(block_length);
  bytes_.push_back(2);
  return Raw(runs);
}

ImageBuilder& ImageBuilder::EndMarker(std::uint8_t cylinder, std::uint8_t side) {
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

Bytes Fill(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

Bytes Ramp(std::size_t count, std::uint8_t start) {
  Bytes b(count);
  for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(start + i * 7 + i / 256);
  return b;
}

}  // namespace td0::test
