// The 16-bit check value of Teledisk images.
//
// The standard form C is the CRC-16 computed most significant bit first with
// the polynomial 0xA097, initial value 0, neither input nor output reflected
// and no final XOR ("123456789" gives 0x0FB3). UpdateCrc16 returns R, which
// is C with its two bytes exchanged ("123456789" gives 0xB30F).
//
// Teledisk images store C: a two-byte check (the image header's, the
// comment's) as C little-endian, that is the high byte of R first; a one-byte
// check (a track header's, a sector's data) as the low byte of C, that is the
// high byte of R. Other Teledisk readers reject the byte-exchanged forms.
#pragma once

#include <cstdint>
#include <span>

namespace td0 {

// R over the first `length` bytes of `data`; 0 for a length of 0 or less,
// without reading `data`. Every call starts afresh.
std::uint16_t UpdateCrc16(const std::uint8_t* data, std::int32_t length) noexcept;
// R over all of `data`.
std::uint16_t UpdateCrc16(std::span<const std::uint8_t> data) noexcept;
// R over `source`, which is copied to `destination` (not overlapping it) in
// the same pass: a writer that moves the bytes anyway reads them once.
std::uint16_t CopyWithCrc16(std::uint8_t* destination, std::span<const std::uint8_t> source) noexcept;

// The ways UpdateCrc16 may compute R: the table, or carry-less multiplication
// folding 128 or 256 bits at a time where the processor has it. It picks the
// fastest one available; tests run each against the others.
enum class Crc16Path { kTable, kFolded, kWideFolded };
bool Crc16PathAvailable(Crc16Path path) noexcept;
// R over `data` by `path` (the table where `path` is not available), copied
// to `copy` on the way unless that is null.
std::uint16_t Crc16Via(Crc16Path path, std::span<const std::uint8_t> data, std::uint8_t* copy = nullptr) noexcept;

// Stores the two-byte check form of `r` at out[0], out[1].
constexpr void PutHeaderCheck(std::uint8_t* out, std::uint16_t r) noexcept {
  out[0] = static_cast<std::uint8_t>(r >> 8);
  out[1] = static_cast<std::uint8_t>(r);
}

// The one-byte check form of `r`.
constexpr std::uint8_t OneByteCheck(std::uint16_t r) noexcept {
  return static_cast<std::uint8_t>(r >> 8);
}

}  // namespace td0
