// Bitmap resources of the library's own module, looked up by name.
//
// FindBitmapResource has one implementation per build: the Windows DLL reads
// its own resource section (win32/resource.cpp); elsewhere the bitmaps are
// compiled in (platform/embedded_resources.cpp, the td0resources library).
// Both hold the bytes generated from the same sources (preview/disk_icon.txt),
// so both builds draw the same picture.
#pragma once

#include <cstdint>
#include <span>

namespace td0::platform {

// The floppy-disk icon of the preview picture.
inline constexpr char kDiskIconResource[] = "DISK";

// The bytes of the bitmap resource `name`: a DIB (a BITMAPINFOHEADER, its
// colour table and pixels) without a file header. Empty when the module has
// no bitmap of that name. The bytes stay valid while the module is loaded.
std::span<const std::uint8_t> FindBitmapResource(const char* name) noexcept;

}  // namespace td0::platform
