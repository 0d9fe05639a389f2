// The in-memory model of a whole Teledisk image: every field of its header,
// its comment (time stamp, text, lines), its tracks in image order with their
// side bytes, their sectors in image order with their IDs, size codes, flags,
// data block encodings and expanded data, and each stored check value beside
// the one computed. It holds what re-creating the image takes, except the
// exact runs of a block of encoding 2 (their expansion is kept) and the bytes
// after the end marker (only counted).
//
// The walk is the load's own (walk.h), so a sector here is a record there
// and a DiskImage says whether ReadTeledisk accepts the same bytes and with
// which error. Check values are compared, never enforced: a mismatch is noted
// with its place and the walk goes on, as a load does.
//
// Check forms (crc16.h): the header's is the CRC over bytes 0..9 stored as a
// little-endian word; the comment's is the CRC over bytes 2..9 of its header
// and then the text, stored the same way; a track's is the low byte of the
// CRC over its three header bytes; a sector's is the low byte of the CRC over
// its expanded data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "teledisk/load_error.h"
#include "teledisk/lzhuf.h"
#include "teledisk/records.h"
#include "teledisk/walk.h"

namespace td0 {

enum class Compression { kNone, kLzssHuffman, kLzw };

// A stored check value and the one computed from the bytes it covers; one-byte
// checks hold their byte in the low half of both.
struct CheckValue {
  std::uint16_t stored = 0;
  std::uint16_t computed = 0;
  bool ok() const noexcept { return stored == computed; }
};

struct HeaderInfo {
  // Every byte as stored: PutImageHeader writes them back. The version 21 is
  // format 2.1; the data rate's low two bits are the rate, bit 7 single
  // density; dos_allocation not 0 means only DOS-allocated sectors were saved.
  ImageHeader fields;
  Compression compression = Compression::kNone;
  CheckValue check;  // fields.check beside the CRC over bytes 0..9

  // Byte 7 without the comment flag.
  std::uint8_t stepping() const noexcept { return static_cast<std::uint8_t>(fields.stepping & ~kCommentFlag); }
  // 250, 300 or 500 for the rate codes 0, 1 and 2; 0 for any other code.
  int data_rate_kbps() const noexcept;
  bool single_density() const noexcept { return (fields.data_rate & 0x80) != 0; }
};

// The comment's time stamp as a person reads it: the stored month is 0-based
// and the year counts from 1900. Bytes out of range are kept as they come.
struct CommentTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct CommentInfo {
  CommentHeader fields;  // as stored: check, CommentLength, time stamp
  CommentTime time;      // the time stamp of fields
  // The text as stored, as far as the data hold it.
  std::vector<std::uint8_t> text;
  // The text split at its zero bytes; zeros at its end give no empty lines.
  std::vector<std::string> lines;
  // The text reaches past the end of the data: lines and check cover what is there.
  bool cut_short = false;
  CheckValue check;
};

struct SectorInfo {
  std::uint8_t id_cylinder = 0, id_side = 0, id_sector = 0;
  std::uint8_t size_code = 0;  // as stored: SectorSize(size_code) bytes
  std::uint8_t flags = 0;
  std::uint8_t data_check = 0;  // DataCheck as stored; every sector header has one
  bool has_data = false;
  // For a sector with data: the block's Encoding byte (0 raw, 1 pattern,
  // 2 runs), data_check beside the check of the data, and where its data
  // stand in DiskImage::data.
  std::uint8_t encoding = 0;
  CheckValue check;
  std::size_t data_offset = 0;
  std::uint32_t data_length = 0;  // SectorSize(size_code) with data, else 0
  // Salvaged: the data ran out, or went bad, inside this sector's data. Only
  // its first data_read bytes are as read; the rest of data_length are zeros.
  bool partial = false;
  std::uint32_t data_read = 0;
  // The data lie in DiskImage::source at data_offset (a raw block of an
  // image read in place), not in DiskImage::data.
  bool in_source = false;

  // Data that are not sound: a stored check that fails, or a partial sector.
  bool data_damaged() const noexcept { return has_data && (partial || !check.ok()); }
  // The flags a format without check values records: a data CRC error
  // where the data are damaged, so that no output looks sounder than this.
  std::uint8_t marked_flags() const noexcept {
    return static_cast<std::uint8_t>(flags | (data_damaged() ? kFlagCrcError : 0));
  }
};

struct TrackInfo {
  std::uint8_t sector_count = 0;  // as stored; sectors.size() is less when cut short
  std::uint8_t cylinder = 0;
  std::uint8_t side = 0;          // as stored, bit 7 included
  CheckValue check;
  std::size_t offset = 0;         // of the track header in the (expanded) body
  std::vector<SectorInfo> sectors;

  int head() const noexcept { return side & 0x7F; }
  bool single_density() const noexcept { return (side & 0x80) != 0; }
};

struct CheckMismatch {
  enum class Place { kHeader, kComment, kTrack, kSectorData } place = Place::kHeader;
  std::size_t track = 0;   // index into DiskImage::tracks, for kTrack and kSectorData
  std::size_t sector = 0;  // index into that track's sectors, for kSectorData
  CheckValue check;
};

// Where a reader met damage it could not read past: the image holds
// everything read before it, the sector being read kept as far as it goes
// (SectorInfo::partial), and nothing after it.
struct Salvage {
  enum class Cause : std::uint8_t {
    kCutShort,   // the data end inside a record
    kBadRecord,  // a record that cannot be read (a bad data block, a mode, type or size out of range)
  };
  // The record the place is in.
  enum class Record : std::uint8_t { kComment, kTrackHeader, kSectorHeader, kSectorData, kOther };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  Cause cause = Cause::kCutShort;
  Record record = Record::kOther;
  // The byte of the file where the data end or the bad record starts; for a
  // compressed Teledisk image, of the image expanded (its header and body).
  std::size_t offset = 0;
  bool in_expansion = false;
  // Index into the disk's tracks of the track being read: tracks.size()
  // when it was not read (its header is the place), kNone before any track.
  std::size_t track = kNone;
  // Index of the sector being read in that track: a partial sector when
  // below its sectors' count, else one whose header was not read; kNone
  // when no sector was being read.
  std::size_t sector = kNone;
  // Lost after the place: sectors of that track its header announces and
  // the model lacks (the partial one not counted), and bytes not read.
  std::size_t sectors_lost = 0;
  std::size_t bytes_after = 0;
};

struct DiskImage {
  std::size_t image_size = 0;
  // False when the image is shorter than its header; nothing else is filled then.
  bool header_read = false;
  HeaderInfo header;
  std::size_t expanded_size = 0;  // for a compressed image, its body expanded
  std::optional<CommentInfo> comment;
  std::vector<TrackInfo> tracks;
  // How the walk over the tracks ended (walk.h); none when it never reached
  // them: the header was refused or the comment header is cut short.
  std::optional<WalkEnd> end;
  // Bytes of the body after the end marker's track header (none without a marker).
  std::size_t trailing_bytes = 0;
  // The expanded data of every sector with data (but those in source), back
  // to back; empty when the data were not kept (DiskImageOptions).
  std::vector<std::uint8_t> data;
  // Of an image read in place (ReadDiskImageInPlace): its bytes, or its
  // body expanded, where the data of the sectors marked in_source are read;
  // they are not copied into data, so the image is not held twice.
  std::vector<std::uint8_t> source;
  // In image order: header, comment, then each track and its sectors.
  std::vector<CheckMismatch> mismatches;
  // Set when the image was not read whole (Salvage): it holds what was read
  // before the place.
  std::optional<Salvage> salvage;

  // Past the bounds of limits.h: where the first track beyond kMaxTracks
  // starts (in the expanded body for Teledisk, in the file for another
  // format); only the tracks before it are held. None within the bound.
  std::optional<std::size_t> tracks_past_limit;
  // A compressed body that expands past kMaxExpandedSize: only that much of
  // it is walked, so the walk ends cut short there.
  bool expansion_past_limit = false;

  // What ReadTeledisk reports for the same bytes: loads is its ok(), error
  // its error.
  bool loads = false;
  LoadError error = LoadError::kNone;

  std::size_t sector_count() const noexcept;
  // Every sector with data has them (in data or source): false for a model read
  // without its data (DiskImageOptions), which no writer can write out.
  bool holds_data() const noexcept;
  // The sector's expanded data; empty without data or when none were kept.
  std::span<const std::uint8_t> Data(const SectorInfo& sector) const noexcept {
    const std::vector<std::uint8_t>& from = sector.in_source ? source : data;
    if (sector.data_length > from.size() || sector.data_offset > from.size() - sector.data_length) return {};
    return std::span<const std::uint8_t>(from).subspan(sector.data_offset, sector.data_length);
  }
  // The bytes of sector data the model holds, wherever they lie.
  std::size_t data_size() const noexcept;
};

struct DiskImageOptions {
  // Keep every sector's expanded data; without them the checks are still
  // computed and every other field filled.
  bool keep_data = true;
};

// Reads the image in `image` into its model; the image is only read and
// never past its end. A "td" image is expanded first with `decoder` (reset
// before use), or with LZW below version 20. Malformed input ends the walk as
// it ends a load and is noted (end, error), never thrown.
//
// Bounds (limits.h): at most kMaxExpandedSize bytes of a compressed body are
// walked (expansion_past_limit when it holds more), at most kMaxTracks
// tracks are held (tracks_past_limit; the walk goes on over the rest
// unheld, so that loads and error stay the load's verdict), and at most
// kMaxDiskBlobSize bytes of sector data, as a load keeps. Besides the image
// a call holds the expansion, at most 255 sectors' headers per track held
// and the data kept; its time is linear in the image's size.
DiskImage ReadDiskImage(std::span<const std::uint8_t> image, LzhufDecoder& decoder, DiskImageOptions options = {});
// The same with a decoder of its own; reentrant.
DiskImage ReadDiskImage(std::span<const std::uint8_t> image, DiskImageOptions options = {});
// The same, taking `image` over (it is left empty): the sectors of raw
// blocks keep their data where they lie in it (or in the expanded body of a
// compressed image, whose file bytes are let go once expanded), so a plain
// image is held about once. Data() gives the same bytes either way.
DiskImage ReadDiskImageInPlace(std::vector<std::uint8_t>& image, LzhufDecoder& decoder,
                               DiskImageOptions options = {});

// The comment text `text` split at its zero bytes, trailing zeros dropped.
std::vector<std::string> SplitCommentLines(std::span<const std::uint8_t> text);

// A comment header's time stamp.
CommentTime DecodeCommentTime(const CommentHeader& header) noexcept;

}  // namespace td0
