// Teledisk's sector flag bits by name (teledisk/model.h lists them with
// their words), for the formats that map them onto their own marks.
#pragma once

#include <cstdint>

namespace td0::formats {

inline constexpr std::uint8_t kFlagDuplicate = 0x01;  // the sector occurred twice on its track
inline constexpr std::uint8_t kFlagCrcError = 0x02;   // read with a data CRC error
inline constexpr std::uint8_t kFlagDeleted = 0x04;    // a deleted-data mark
inline constexpr std::uint8_t kFlagSkipped = 0x10;    // not allocated: not read
inline constexpr std::uint8_t kFlagNoData = 0x20;     // an ID without data
inline constexpr std::uint8_t kFlagNoId = 0x40;       // data without an ID

}  // namespace td0::formats
