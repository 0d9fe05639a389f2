// Bitmap resources of the library's own module, looked up by name.
//
// FindBitmapResource has one implementation per build: the Windows DLL reads
// its own resource section (win32/resource.cpp); elsewhere the bitmaps are
// compiled in (preview/embedded_resources.cpp, the td0resources library).
// Both hold the bytes generated from the same sources, so both builds draw
// the same picture.
#pragma once

#include <cstdint>
#include <span>

#include "preview/dib.h"
#include "preview/picture.h"

namespace td0 {

// The floppy-disk icon of the preview picture.
inline constexpr char kDiskIconResource[] = "DISK";

// The bytes of the bitmap resource `name`: a DIB as preview/dib.h describes
// it, without a file header. Empty when the module has no bitmap of that
// name. The bytes stay valid while the module is loaded.
std::span<const std::uint8_t> FindBitmapResource(const char* name) noexcept;

// The bitmap resource `name` as a picture; the empty picture when it is
// missing or cannot be read.
inline Picture LoadBitmapResource(const char* name) { return DecodeDib(FindBitmapResource(name)); }

}  // namespace td0
