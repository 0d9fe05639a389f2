// The 16-bit check value of Teledisk images.
//
// The check value is the CRC-16 computed most significant bit first with the
// polynomial 0xA097, initial value 0, neither input nor output reflected and
// no final XOR ("123456789" gives 0x0FB3). Every function here returns it in
// that plain form.
//
// Teledisk images store it in two forms: a two-byte check (the image
// header's, the comment's) as the value little-endian (PutLe16), a one-byte
// check (a track header's, a sector's data) as its low byte (OneByteCheck).
// Other Teledisk readers reject the byte-exchanged forms.
#pragma once

#include <cstdint>
#include <span>

namespace td0 {

// The CRC over the first `length` bytes of `data`; 0 for a length of 0 or
// less, without reading `data`. Every call starts afresh.
std::uint16_t Crc16(const std::uint8_t* data, std::int32_t length) noexcept;
// The CRC over all of `data`.
std::uint16_t Crc16(std::span<const std::uint8_t> data) noexcept;
// The CRC over `source`, which is copied to `destination` (not overlapping
// it) in the same pass: a writer that moves the bytes anyway reads them once.
std::uint16_t CopyWithCrc16(std::uint8_t* destination, std::span<const std::uint8_t> source) noexcept;

// The ways Crc16 may compute the CRC: the table, or carry-less multiplication
// folding 128 or 256 bits at a time where the processor has it. It picks the
// fastest one available; tests run each against the others.
enum class Crc16Path { kTable, kFolded, kWideFolded };
bool Crc16PathAvailable(Crc16Path path) noexcept;
// The CRC over `data` by `path` (the table where `path` is not available),
// copied to `copy` on the way unless that is null.
std::uint16_t Crc16Via(Crc16Path path, std::span<const std::uint8_t> data, std::uint8_t* copy = nullptr) noexcept;

// The one-byte check form of `crc`: its low byte.
constexpr std::uint8_t OneByteCheck(std::uint16_t crc) noexcept { return static_cast<std::uint8_t>(crc); }

}  // namespace td0
