// Teledisk images (.td0) as an entry of the catalogue: plain ("TD") and
// compressed ("td") images read through the model's walk (teledisk/model.h),
// written through the whole-image writer (teledisk/image_writer.h) and, when
// asked, compressed as Teledisk's advanced compression does.
//
// A Teledisk image records every header field; reading gives the model as
// it is, with every check value beside the one computed. An image cut short
// or with a data block that goes bad is salvaged: the model holds what the
// walk read before the place, the sector being read kept in part (marked
// partial), and its salvage names the place, though the plug-in's load
// refuses such an image (DiskImage::loads and error say so). A read whose
// header the load refuses, or that ends at a marker before any sector
// (or past the load's bounds), fails with the load's LoadError as its code.
#pragma once

#include <cstdint>
#include <span>

#include "formats/io.h"
#include "teledisk/model.h"

namespace td0::formats {

// kSignature for "TD" or "td" at offset 0, else kNone.
Confidence IdentifyTeledisk(std::span<const std::uint8_t> bytes) noexcept;

// The model of the image; a failure (code: the LoadError) when a load
// would fail and nothing is salvaged. Offset: 0 for the header's checks, else the (expanded) body's
// size reached; track: the tracks read.
ReadResult ReadTeledisk(std::span<const std::uint8_t> bytes, const ReadOptions& options = {});

// The disk as a plain image, or with options.compress a "td" one.
// kTrackFull for a track of 255 or more sectors (its count would read as
// the end marker), kCommentTooLong for a comment past 65535 bytes,
// kDataNotKept for a disk read without its data, kCompression when the
// image cannot be compressed. A track on cylinder 255 (which only another
// format's file can give: its header would read as the end marker) is left
// out, a kTrackPlace loss.
WriteResult WriteTeledisk(const DiskImage& disk, const WriteOptions& options = {});

}  // namespace td0::formats
