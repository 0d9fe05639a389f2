// What every format's identify, read and write take and give (format.h
// puts them together as the catalogue).
//
// Two kinds of loss are kept apart. Disk content the target cannot carry
// (a sector, an ID, a mark, a size, the tracks' order) is a LossEntry per
// place and makes the result lossy. Header fields that only some formats
// keep (the drive type, the stepping, the DOS-allocation flag, the comment)
// are HeaderFields: a reader says which of them its format does not record
// (the model then holds a value chosen for them), a format says which it
// carries, and DroppedFields gives those a conversion leaves behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/loss.h"
#include "formats/raw_plan.h"
#include "teledisk/image_writer.h"
#include "teledisk/lzhuf.h"
#include "teledisk/lzhuf_encoder.h"
#include "teledisk/model.h"

namespace td0::formats {

enum class FormatId : std::uint8_t {
  kTeledisk, kImageDisk, kExtendedDsk, kHfe, kRaw,
  kTrd, kScl,
};

// How sure an identification is: the entry with the highest wins, so a raw
// image (told by its size or boot sector) never beats a signature.
enum class Confidence : std::uint8_t {
  kNone,       // not of this format
  kSize,       // a size this format's files commonly have, nothing more
  kContent,    // content this format's files have (a boot sector's fields)
  kSignature,  // the format's own signature
};

// Header fields that not every format records or carries.
using HeaderFields = std::uint8_t;
inline constexpr HeaderFields kFieldDriveType = 0x01;
inline constexpr HeaderFields kFieldStepping = 0x02;
inline constexpr HeaderFields kFieldDosAllocation = 0x04;
inline constexpr HeaderFields kFieldComment = 0x08;
inline constexpr HeaderFields kFieldDataRate = 0x10;  // raw images record no rate
inline constexpr HeaderFields kAllFields = 0x1F;

inline constexpr std::size_t kNoPlace = std::numeric_limits<std::size_t>::max();

// Why a file of the format cannot be read, and where. `code` is the
// format's own error (ImdError, EdskError, HfeError, RawError, TrdError,
// SclError; LoadError for Teledisk) as its number; `offset` is the byte of
// the file where it lies; `track` and `sector` are the file's own track
// record and the sector within it, where the error has such a place.
struct ReadFailure {
  int code = 0;
  std::size_t offset = 0;
  std::size_t track = kNoPlace;
  std::size_t sector = kNoPlace;
  bool operator==(const ReadFailure&) const = default;
};

// A raw image's layout as the caller gives it (--geometry): cylinders,
// sides, sectors per track (numbered from first_sector) and sector size.
struct Geometry {
  unsigned cylinders = 0, sides = 0, sectors = 0;
  std::uint32_t sector_size = 0;
  std::uint8_t first_sector = 1;
  bool operator==(const Geometry&) const = default;
};

struct ReadOptions {
  // Raw images: read in this layout, whatever their size or content says.
  std::optional<Geometry> geometry;
  // Teledisk: the expansion's tables (one per thread), or none for its own.
  LzhufDecoder* decoder = nullptr;
  // Keep every sector's data (info and check need none).
  bool keep_data = true;
  // The vector the bytes read are, when the reader may take them over
  // (leaving it empty) to keep sector data where they lie rather than copy
  // them (DiskImage::source): Teledisk, ImageDisk, DSK, raw, TRD do so
  // (HFE's data are decoded from cells); DiskImage::Data gives the same
  // bytes.
  std::vector<std::uint8_t>* bytes_owner = nullptr;
};

struct ReadResult {
  // The disk. For Teledisk also on failure: what the walk read before it
  // failed (info shows it); for other formats empty on failure.
  DiskImage disk;
  Losses losses;  // what the model cannot hold of the file
  // The header fields the file does not record, whose values in `disk`
  // the reader chose (ChosenFields says how).
  HeaderFields not_recorded = 0;
  std::optional<ReadFailure> failure;
  bool ok() const noexcept { return !failure; }
};

// What a raw image is made with beyond the disk's own layout: the fill
// byte for places without data (none: such a disk is refused), and the
// cylinders and sides to cut or pad to (0: the disk's own).
struct RawWriteOptions {
  std::optional<std::uint8_t> fill;
  unsigned cylinders = 0;
  unsigned sides = 0;
};

// The date written when the disk has no comment and the caller gives none.
inline constexpr CommentTime kImdFallbackDate = {1980, 1, 1, 0, 0, 0};

struct ImdWriteOptions {
  // The head's date when the disk has no comment (or is written without
  // its own): the conversion time, say. Comment dates are kept as they are.
  CommentTime date = kImdFallbackDate;
  // Writes `comment_text` (Teledisk's form: zero bytes break lines) as the
  // comment, dated `date`, instead of the disk's comment; no text writes none.
  bool replace_comment = false;
  std::vector<std::uint8_t> comment_text;
};

struct WriteOptions {
  ImageWriteOptions teledisk;  // data block forms and the comment to write
  bool compress = false;       // Teledisk: a "td" image
  LzhufEncoder* encoder = nullptr;  // for compress: one per thread, or none for its own
  // Sector data are left in the disk (FormatOutput::inserts) where a
  // format stores them as they are (Teledisk's raw blocks when not
  // compressed, raw, ImageDisk, DSK, TRD, SCL), and HFE's cells are made a
  // track at a time as written (FormatOutput::piece): the disk must then
  // outlive the output. Without it the bytes are whole.
  bool refer_to_disk = false;
  ImdWriteOptions imd;
  RawWriteOptions raw;
};

// Why a disk cannot be written in a format.
enum class WriteError : std::uint8_t {
  kNone,
  kTrackFull,      // Teledisk: a track of 255 or more sectors
  kCompression,    // Teledisk: the image cannot be compressed (`load_error` says why)
  kNoSectors,      // raw, TRD: no sector with data to lay out
  kTooLarge,       // raw: the image would be larger than any disk
  kIrregular,      // raw: a track breaks the grid (`irregular`)
  kWithoutData,    // raw: a sector of the grid has no data (`place`)
  kPadding,        // raw: a cut or pad to a shape needs a fill byte (`found` is the disk's own)
  kDataNotKept,    // any format: the disk was read without its sectors' data (ReadOptions::keep_data)
  kCommentTooLong, // Teledisk: a comment of more than 65535 bytes (kMostCommentBytes)
  kNotTrdos,       // SCL: no TR-DOS system sector (track 0 sector 9 with the mark and a disk type)
};

struct WriteResult {
  FormatOutput output;  // bytes, losses, tracks and sectors written
  WriteError error = WriteError::kNone;
  LoadError load_error = LoadError::kNone;       // kCompression
  std::optional<IrregularTrack> irregular;       // kIrregular
  std::optional<GridPlace> place;                // kWithoutData
  // Raw images: the layout written (or refused), the disk's own before any
  // cut or pad, and the sectors filled and left out.
  std::optional<RawGeometry> geometry;
  std::optional<RawGeometry> found;
  std::size_t filled = 0;
  std::size_t left_out = 0;
  std::vector<RawTrackTally> tallies;  // where they are (RawImage::tallies)
  bool ok() const noexcept { return error == WriteError::kNone; }
};

}  // namespace td0::formats
