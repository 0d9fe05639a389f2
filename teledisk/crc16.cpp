#include "teledisk/crc16.h"

#include <array>

namespace td0 {

namespace {

// Entry i is the standard MSB-first table entry for polynomial 0xA097 with its
// bytes exchanged, so that the register can be kept in the exchanged form R.
constexpr std::array<std::uint16_t, 256> BuildTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i << 8;
    for (int bit = 0; bit < 8; ++bit) v = (v & 0x8000) ? ((v << 1) ^ 0xA097) & 0xFFFF : (v << 1) & 0xFFFF;
    table[i] = static_cast<std::uint16_t>(((v & 0xFF) << 8) | (v >> 8));
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = BuildTable();

static_assert(kTable[0] == 0x0000 && kTable[1] == 0x97A0 && kTable[2] == 0xB9E1 &&
              kTable[3] == 0x2E41 && kTable[4] == 0xE563 && kTable[128] == 0x8FD8 &&
              kTable[255] == 0x87F0);

std::uint16_t Run(const std::uint8_t* data, std::size_t length) noexcept {
  std::uint16_t r = 0;
  for (std::size_t i = 0; i < length; ++i) {
    r = static_cast<std::uint16_t>(kTable[(r ^ data[i]) & 0xFF] ^ (r >> 8));
  }
  return r;
}

}  // namespace

std::uint16_t UpdateCrc16(const std::uint8_t* data, std::int32_t length) noexcept {
  return length > 0 ? Run(data, static_cast<std::size_t>(length)) : 0;
}

std::uint16_t UpdateCrc16(std::span<const std::uint8_t> data) noexcept {
  return Run(data.data(), data.size());
}

}  // namespace td0
