// Which format a file is, told from its first bytes, never from its name:
//
//   Teledisk       "TD" (plain) or "td" (compressed) at offset 0
//   ImageDisk      "IMD " at offset 0
//   Extended DSK   "EXTENDED CPC DSK File" at offset 0
//   HFE            "HXCPICFE" at offset 0
#pragma once

#include <cstdint>
#include <span>

namespace td0::formats {

enum class ImageKind { kUnknown, kTeledisk, kImageDisk, kExtendedDsk, kHfe };

ImageKind DetectImageKind(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace td0::formats
