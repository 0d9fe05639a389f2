/*
 * Turns the codes, counts and structures left by reading, writing, checking and filesystem work
 * into English text for the command line; nothing here prints. Small helpers for a track's place,
 * a sector size or a hex number return bare clauses, which the larger functions join into
 * sentences, so wording and punctuation of a helper show up in many messages. Constant tables hold
 * each format's names, read errors and header fields, and the lookups scan them linearly. Most
 * switches list their enumerators without a default and end in a fallback return, which catches
 * values outside the cases. An empty string commonly means there is nothing to report.
 */
#include "tools/td0/describe.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

#include "formats/edsk.h"
#include "formats/hfe.h"
#include "formats/imd.h"
#include "formats/raw.h"
#include "formats/scl.h"
#include "formats/trd.h"

namespace td0::cli {

namespace {

using formats::FormatId;
using formats::HeaderFields;
using formats::Loss;
using formats::LossEntry;

// Declared ahead because LossWordsIn uses both before their definitions further down in this
// unnamed namespace.
std::string Where(unsigned cylinder, unsigned head);
std::string SizeText(std::uint8_t size_code);

// Right only for losses whose value is the sector's ID. Where the value is a count of bytes or
// copies, EntryName has to be used, or the message would print the count as a sector number.
std::string SectorName(const LossEntry& e) { return "sector " + std::to_string(e.value); }

// A sector named by its place in the track, for losses whose value is not
// its ID: the ID where the model holds the sector, else its entry.
std::string EntryName(const LossEntry& e, const DiskImage& disk) {
  // Both numbers are indexes into the model, so they are checked before use; a loss may refer to a
  // track or sector the model does not hold.
  if (e.track < disk.tracks.size() && e.sector < disk.tracks[e.track].sectors.size()) {
    return "sector " + std::to_string(disk.tracks[e.track].sectors[e.sector].id_sector);
  }
  // The index counts from 0 and the text from 1: index 4 gives "sector entry 5".
  return "sector entry " + std::to_string(e.sector + 1);
}

// Builds the sentence for one loss. The format argument is a noun with its article, such as "an
// IMD", and is set into the sentence as it stands. The meaning of e.value changes with e.what: it
// may be a sector ID, a byte count, a data rate, an index or a packed place, so a new case must
// match what the code recording that loss stores there.
std::string LossWordsIn(const LossEntry& e, const DiskImage& disk, const std::string& format, bool reading) {
  std::string place;
  // The prefix stays empty for a loss of the whole disk or a track index outside the model; the
  // cases can then put it in front unconditionally.
  if (e.track != formats::kWholeDisk && e.track < disk.tracks.size()) place = DescribeTrack(disk.tracks[e.track]) + ": ";
  // Set only when writing and when both indexes are in range. The cases that use the pointer
  // therefore carry a second wording for null.
  const SectorInfo* sector = nullptr;
  if (!reading && e.track < disk.tracks.size() && e.sector < disk.tracks[e.track].sectors.size()) {
    sector = &disk.tracks[e.track].sectors[e.sector];
  }
  switch (e.what) {
    case Loss::kComment:
      return "the comment is not kept: " + format + " has no place for it";
    // One code covers two different cuts: on reading the comment is too long for the image, on
    // writing it contains the byte that ends the target's comment.
    case Loss::kCommentText:
      return reading ? "the comment is longer than a Teledisk image holds (65535 bytes); cut after a whole line"
                     : "the comment holds the byte 0x1A, which ends " + format + "'s comment; cut there";
    case Loss::kCommentDate:
      if (reading) {
        return "the head's date does not read as DD/MM/YYYY HH:MM:SS of a year 1900-2155 (what a Teledisk "
               "comment holds); the comment is dated 1980-01-01 00:00:00";
      }
      return "the comment's date is no calendar date; " + format +
             " is dated as a disk without a date is (SOURCE_DATE_EPOCH, else 1980-01-01 00:00:00)";
    case Loss::kDataRate:
      // The value has two units. On reading it is the track's rate in kbps, set against the rate
      // the header now holds; on writing it is the header's rate code, for which no kbps figure is
      // defined.
      if (reading) {
        return place + "recorded at " + std::to_string(e.value) + " kbps, not at the " +
               std::to_string(disk.header.data_rate_kbps()) +
               " kbps of most tracks; a disk keeps one data rate, as a Teledisk image does, so it is written at " +
               std::to_string(disk.header.data_rate_kbps()) + " kbps";
      }
      return "the data rate code " + std::to_string(e.value) + " is none Teledisk defines; written as 250 kbps";
    case Loss::kTrackPlace:
      return place + format + " has no place for this track; left out";
    case Loss::kTrackRepeated:
      return place + "a second track at this place; " + format + " holds one track per place, this one is left out";
    case Loss::kTrackOrder:
      return place + "comes after a track at a later place; " + format +
             " keeps its tracks in cylinder order, so the image's order is lost";
    case Loss::kTrackTooLong:
      return place + "its sectors need " + std::to_string(e.value) +
             " bytes of track, more than one rotation holds; written as a longer track";
    case Loss::kTrackTooLarge:
      return place + "more than " + format + " holds in a track; left out";
    // The value is the number of sectors kept from the start of the track, not the number dropped.
    case Loss::kTooManySectors:
      return place + "more sectors than " + format + " holds in a track; those after the first " +
             std::to_string(e.value) + " are left out";
    case Loss::kSectorWithoutId:
      return place + SectorName(e) + " has no ID; " + format + " cannot carry it, left out";
    case Loss::kDuplicateMark:
      return place + SectorName(e) + " is marked as a duplicate; " + format +
             " cannot carry the mark, the sector is kept without it";
    case Loss::kSkippedMark:
      return place + SectorName(e) + " was skipped (not allocated); " + format +
             " cannot tell that from a sector without data, written as one";
    case Loss::kMarkWithoutData:
      return place + SectorName(e) + " has no data but a CRC-error or deleted mark; " + format +
             " cannot carry the mark without data, dropped";
    case Loss::kSizeCode:
      // Without a sector to look at, the exact code is unknown here, and the text falls back to
      // "beyond 8".
      return place + SectorName(e) + " has size code " +
             (sector != nullptr ? std::to_string(sector->size_code) : std::string("beyond 8")) + "; " + format +
             " cannot carry it, left out";
    case Loss::kCrcErrorMark:
      return place + SectorName(e) + " was recorded with a data CRC error; " + format +
             " cannot carry the mark, its data are written as read";
    case Loss::kDeletedMark:
      return place + SectorName(e) + " has a deleted-data mark; " + format +
             " cannot carry the mark, its data are written as read";
    case Loss::kSectorSize:
      return place + SectorName(e) +
             " has a size other than 128 << n bytes (up to 16384 with data), which a Teledisk image holds; left out";
    case Loss::kIdOfDataWithoutId:
      return place + SectorName(e) + " has no ID; " + format +
             " keeps its data field alone, not the ID bytes stored with it (read back, it names its track and "
             "sector 0)";
    // In this case and the three after it the value is a number of bytes or copies, so the sector
    // is named through its index by EntryName.
    case Loss::kStoredShort:
      return place + EntryName(e, disk) + " stores " + std::to_string(e.value) +
             " bytes, fewer than its size; padded with zeros to its size";
    case Loss::kWeakCopies:
      return place + EntryName(e, disk) + " stores " + std::to_string(e.value) +
             " copies of its data (weak or random data); the first is kept";
    case Loss::kStoredLong:
      return place + EntryName(e, disk) + " stores " + std::to_string(e.value) +
             " bytes, more than its size; the bytes past its size are not kept";
    case Loss::kDataWithoutMark:
      return place + EntryName(e, disk) + " has no data mark but stores " + std::to_string(e.value) +
             " bytes; kept as an ID without data";
    case Loss::kIdCrcError:
      return place + SectorName(e) + " has an ID that fails its CRC; a Teledisk image has no mark for it, "
             "the sector is kept as read";
    case Loss::kFileCutShort:
      return "the file ends " + std::to_string(e.value) + (e.value == 1 ? " sector" : " sectors") +
             " before its geometry does; read as sectors without data";
    case Loss::kDataSizeGuessed:
      // The value is a size code, turned into bytes as 128 << code: code 2 gives 512. The mask
      // keeps the shift within 0 to 7, so the largest size named is 16384.
      return place + SectorName(e) + " is a data field of no known size (no ID names it, no CRC matches); "
             "read as " + std::to_string(128u << (e.value & 7)) + " bytes with a CRC error";
    case Loss::kIdSizeCode:
      return place + SectorName(e) + " has size code " + std::to_string(e.value) +
             " in its ID, more than a Teledisk image holds with data; kept with its data field's size";
    case Loss::kDataCutShort:
      return place + SectorName(e) + " is cut short by the track's end after " + std::to_string(e.value) +
             " bytes; the rest is zeros, marked as a CRC error";
    case Loss::kTrdosNoDiskType:
      return "the system sector (track 0 sector 9) has no TR-DOS mark and disk type; the disk's shape is taken "
             "from the file's size";
    case Loss::kTrdosTypeSize:
      // The value is the type byte from the system sector, and disk.image_size supplies the file
      // size it disagrees with.
      return "the system sector's disk type " + Hex(e.value, 2) + " is not a disk of the file's " +
             std::to_string(disk.image_size) + " bytes; the disk's shape is taken from the size";
    case Loss::kTrackMissing:
      // The missing track has no entry in disk.tracks, so its place comes packed in the value:
      // cylinder above the low eight bits, side in them. 10241 is 40 * 256 + 1 and reads as
      // cylinder 40 side 1.
      return Where(e.value >> 8, e.value & 0xFF) + ": no track here, where " + format +
             " has sectors 1-16; written as zeros";
    case Loss::kSectorMissing:
      return place + "no sector " + std::to_string(e.value) + " of 256 bytes with data, which " + format +
             " has here; written as zeros";
    case Loss::kSectorNotInLayout:
      // The size helps tell why the sector does not fit, since a sector with an ID from 1 to 16
      // can still be refused for its size; it is omitted when the sector cannot be looked up.
      return place + SectorName(e) + (sector != nullptr ? " (" + SizeText(sector->size_code) + ")" : std::string()) +
             " is not one of the sectors 1-16 of 256 bytes " + format + " holds, or a second one of its ID; left out";
    case Loss::kIdOtherPlace:
      // The place named here comes from the sector's own ID field, while the prefix names the
      // track the sector was found on; the message is about the two differing.
      return place + SectorName(e) + " has an ID naming " +
             (sector != nullptr ? Where(sector->id_cylinder, sector->id_side) : std::string("another place")) +
             "; " + format + " keeps no IDs, its data are written at the track's place";
    case Loss::kSingleDensity:
      return place + "recorded in FM; " + format + " holds MFM disks, the sectors' data are written";
    case Loss::kDeletedFile:
      // The value is the entry's index from 0, shown counted from 1.
      return "catalogue entry " + std::to_string(e.value + 1) + " is a deleted file; " + format +
             " holds the disk's files, it is left out";
    case Loss::kOutsideFiles:
      return std::to_string(e.value) + (e.value == 1 ? " sector" : " sectors") +
             " past the catalogue track hold data no file of the catalogue holds; " + format +
             " holds only the files, they are not kept";
  }
  // Reached by a loss code without a case above, so that a loss is still reported, if vaguely,
  // instead of vanishing.
  return place + "something is lost";
}


// The common wording for a place on the disk. It says "side" for the head number, while
// SectorProblemText spells its own place with "head".
std::string Where(unsigned cylinder, unsigned head) {
  return "cylinder " + std::to_string(cylinder) + " side " + std::to_string(head);
}

// Codes from kFirstNoDataSizeCode up are shown as the bare code and are not passed to SectorSize;
// lower ones are shown in bytes.
std::string SizeText(std::uint8_t size_code) {
  if (size_code >= kFirstNoDataSizeCode) return "size code " + std::to_string(size_code);
  return std::to_string(SectorSize(size_code)) + " bytes";
}

}  // namespace

// The digit count is a minimum, padded with zeros: Hex(5, 2) gives "0x05", while a larger value
// keeps all its digits. The buffer takes "0x", up to nine digits and the terminator, and snprintf
// cuts anything longer. PrintableName relies on the prefix being exactly two characters.
std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// A value outside the enumeration is given the same word as kNone, so the result is not null.
const char* CompressionName(Compression compression) noexcept {
  switch (compression) {
    case Compression::kNone:
      return "none";
    case Compression::kLzssHuffman:
      return "LZSS-Huffman";
    case Compression::kLzw:
      return "LZW";
  }
  return "none";
}

// The place comes from the track's header, not from its sectors' IDs. Only single density is
// mentioned; a track without the suffix is not single density.
std::string DescribeTrack(const TrackInfo& track) {
  return Where(track.cylinder, static_cast<unsigned>(track.head())) +
         (track.single_density() ? " (single density)" : "");
}

// The mismatch's track and sector are used as indexes without a check, so it must belong to this
// same disk, with its tracks and sectors unchanged since the check. The digit count compares
// enumerators with <=, which makes the declaration order of CheckMismatch::Place matter: a place
// declared after kComment gets two digits.
std::string DescribeMismatch(const DiskImage& disk, const CheckMismatch& m) {
  // Two-byte checks in four digits, one-byte checks in two.
  const int digits = m.place <= CheckMismatch::Place::kComment ? 4 : 2;
  const std::string values = " stored " + Hex(m.check.stored, digits) + ", computed " + Hex(m.check.computed, digits);
  switch (m.place) {
    case CheckMismatch::Place::kHeader:
      return "image header: check" + values;
    case CheckMismatch::Place::kComment:
      return "comment: check" + values;
    case CheckMismatch::Place::kTrack:
      return DescribeTrack(disk.tracks[m.track]) + ": track header check" + values;
    case CheckMismatch::Place::kSectorData: {
      const TrackInfo& track = disk.tracks[m.track];
      // m.sector is a position in the track, not an ID; the ID is read from the sector found
      // there.
      const std::uint8_t id = track.sectors[m.sector].id_sector;
      std::string where = DescribeTrack(track) + " sector " + std::to_string(id);
      // Repeated IDs are told apart by their place in the track.
      const auto same = std::count_if(track.sectors.begin(), track.sectors.end(),
                                      [id](const SectorInfo& s) { return s.id_sector == id; });
      // With two sectors of ID 3, the one at index 5 is named "sector 3 (entry 6 of the track)".
      if (same > 1) where += " (entry " + std::to_string(m.sector + 1) + " of the track)";
      return where + ": data check" + values;
    }
  }
  return {};
}

// Writes IDs as a range when they have no gaps, else as a list. The test compares only the two
// ends with the count, so the IDs must be ascending and without repeats. For 1, 2, 3 it finds 3 -
// 1 + 1 = 3, equal to the count, and gives "1-3"; for 1, 3, 5 it finds 5 against 3 and gives
// "1,3,5". The bytes are promoted to int, so the subtraction cannot wrap.
std::string IdRange(const std::vector<std::uint8_t>& ids) {
  if (ids.empty()) return "none";
  const bool contiguous = ids.back() - ids.front() + 1 == static_cast<int>(ids.size());
  if (contiguous) return std::to_string(ids.front()) + "-" + std::to_string(ids.back());
  std::string text;
  for (const auto id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

// Says how one track departs from the others. The misfit decides which further fields are read:
// appearances for a repeated track, sector and size codes for a wrong size, the ID lists for a
// wrong count or wrong IDs.
std::string DescribeIrregularTrack(const IrregularTrack& t) {
  std::string why;
  switch (t.misfit) {
    case Misfit::kNoSectors:
      why = "holds no sectors";
      break;
    case Misfit::kRepeated:
      why = "appears " + std::to_string(t.appearances) + " times";
      break;
    case Misfit::kSectorSize:
      why = "sector " + std::to_string(t.sector) + " has " + SizeText(t.size_code) + ", not " +
            SizeText(t.expected_size_code);
      break;
    case Misfit::kSectorTwice:
      why = "sector " + std::to_string(t.sector) + " appears twice";
      break;
    case Misfit::kSectorCount:
      // Count and IDs are separate misfits: this one prints just the lengths of the two lists,
      // while kSectorIds prints the lists themselves.
      why = std::to_string(t.ids.size()) + (t.ids.size() == 1 ? " sector" : " sectors") + " where the others have " +
            std::to_string(t.expected_ids.size());
      break;
    case Misfit::kSectorIds:
      why = "sector IDs " + IdRange(t.ids) + " where the others have " + IdRange(t.expected_ids);
      break;
  }
  return Where(t.cylinder, t.head) + ": " + why;
}

// Unlike DescribeMismatch it needs no disk, since the place already carries cylinder, head and
// sector ID as numbers.
std::string DescribeGridPlace(const GridPlace& place) {
  return Where(place.cylinder, place.head) + " sector " + std::to_string(place.id);
}

namespace {

// The noun carries its own article, because "a" or "an" depends on how the name is spoken;
// sentences insert it without adding one.
struct FormatWords {
  FormatId format;
  const char* title;  // "ImageDisk"
  const char* noun;   // "an IMD"
};

// The first entry doubles as the fallback in WordsOf, so moving Teledisk from the front would
// change what an unlisted format is called.
constexpr FormatWords kFormatWords[] = {
    {FormatId::kTeledisk, "Teledisk", "a Teledisk image"},
    {FormatId::kImageDisk, "ImageDisk", "an IMD"},
    {FormatId::kExtendedDsk, "Extended DSK", "an Extended DSK"},
    {FormatId::kHfe, "HFE", "an HFE"},
    {FormatId::kRaw, "raw", "a raw image"},
    {FormatId::kTrd, "TRD", "a TRD"},
    {FormatId::kScl, "SCL", "an SCL"},
};

// Returns a reference into the constant table, so the title and noun pointers taken from it stay
// valid for the whole run. An unlisted format gets the first entry, which lets callers use the
// result without a null check.
const FormatWords& WordsOf(FormatId format) noexcept {
  for (const FormatWords& w : kFormatWords) {
    if (w.format == format) return w;
  }
  return kFormatWords[0];
}

// One format's read errors: the code and what it means, as a clause.
struct ErrorWords {
  // Each format has its own error enumeration and their numbers may coincide, so a code has
  // meaning only together with its format.
  FormatId format;
  int code;
  const char* what;
};

// Takes any format's error enumeration and stores it as an int, so that all formats fit in one
// table. Nothing ties the format argument to the type of the error: an entry naming the wrong
// format compiles and would simply not be found.
template <typename Error>
constexpr ErrorWords Words(FormatId format, Error error, const char* what) {
  return {format, static_cast<int>(error), what};
}

// Each text follows "not a sound ... image: " in ReadFailureText, which is why the entries are
// lower-case clauses without a full stop. A code added to a format's enumeration but not here is
// reported by its number.
constexpr ErrorWords kReadErrorWords[] = {
    Words(FormatId::kImageDisk, formats::ImdError::kSignature, "no \"IMD \" signature"),
    Words(FormatId::kImageDisk, formats::ImdError::kNoHeadEnd, "no byte 0x1A ends its text head"),
    Words(FormatId::kImageDisk, formats::ImdError::kTrackCutShort, "the file ends inside a track's head"),
    Words(FormatId::kImageDisk, formats::ImdError::kBadMode, "a mode above 5"),
    Words(FormatId::kImageDisk, formats::ImdError::kBadHead, "a head other than 0 or 1"),
    Words(FormatId::kImageDisk, formats::ImdError::kBadSizeCode, "a sector size code above 6 that is not 0xFF"),
    Words(FormatId::kImageDisk, formats::ImdError::kMapsCutShort, "the file ends inside a track's sector maps"),
    Words(FormatId::kImageDisk, formats::ImdError::kBadSectorType, "a sector type above 8"),
    Words(FormatId::kImageDisk, formats::ImdError::kDataCutShort, "the file ends inside a sector's data"),
    Words(FormatId::kImageDisk, formats::ImdError::kTooLarge, "more sector data than a disk holds"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kSignature, "no \"EXTENDED CPC DSK File\" or \"MV - CPC\" signature"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kDiskBlockCutShort, "the file ends inside its disk block"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kSides, "a side count other than 1 or 2"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kTrackTable, "more tracks than its track-size table holds"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kTrackSize, "a track size smaller than a track block's head"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kTrackOutsideFile, "the file ends before a track block it lists"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kTrackCutShort, "the file ends inside a track block's head"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kTrackSignature, "a track block without \"Track-Info\""),
    Words(FormatId::kExtendedDsk, formats::EdskError::kTooManySectors, "more sectors than a track block's head lists"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kDataPastBlock, "a sector's bytes run past its track block"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kDataCutShort, "the file ends inside a sector's bytes"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kTooLarge, "more sector data than a disk holds"),
    Words(FormatId::kExtendedDsk, formats::EdskError::kUnlistedTrack, "a track block after the last one it lists"),
    Words(FormatId::kHfe, formats::HfeError::kSignature, "no \"HXCPICFE\" signature"),
    Words(FormatId::kHfe, formats::HfeError::kVersion3,
          "an HFE version 3 (\"HXCHFEV3\"), which td0 does not read; version 1 (\"HXCPICFE\") it does"),
    Words(FormatId::kHfe, formats::HfeError::kHeaderCutShort, "the file ends inside its header"),
    Words(FormatId::kHfe, formats::HfeError::kBadSides, "a side count other than 1 or 2"),
    Words(FormatId::kHfe, formats::HfeError::kTrackListPastEnd, "its track list lies past the file's end"),
    Words(FormatId::kHfe, formats::HfeError::kTrackListCutShort, "the file ends inside its track list"),
    Words(FormatId::kHfe, formats::HfeError::kTrackPastEnd, "a track's cells reach past the file's end"),
    Words(FormatId::kHfe, formats::HfeError::kTooLarge, "more sector data than a disk holds"),
    Words(FormatId::kRaw, formats::RawError::kNoGeometry,
          "nothing in it tells its layout; give --geometry CYLS:SIDES:SECTORS:SIZE"),
    Words(FormatId::kRaw, formats::RawError::kGeometrySize, "its size is not that of the geometry"),
    Words(FormatId::kRaw, formats::RawError::kBadGeometry, "a geometry no disk has"),
    Words(FormatId::kRaw, formats::RawError::kTooLarge, "more sector data than a disk holds"),
    Words(FormatId::kTrd, formats::TrdError::kEmpty, "the file is empty"),
    Words(FormatId::kTrd, formats::TrdError::kPartSector, "its size is not a whole number of 256-byte sectors"),
    Words(FormatId::kTrd, formats::TrdError::kTooLarge, "more than 255 cylinders"),
    Words(FormatId::kScl, formats::SclError::kSignature, "no \"SINCLAIR\" signature"),
    Words(FormatId::kScl, formats::SclError::kHeadersCutShort, "the file ends inside its file headers"),
    Words(FormatId::kScl, formats::SclError::kTooManyFiles, "more than the 128 files a TR-DOS catalogue holds"),
    Words(FormatId::kScl, formats::SclError::kNameEnd,
          "a file name starting with byte 0, which would end the disk's catalogue"),
    Words(FormatId::kScl, formats::SclError::kTooLarge, "more file sectors than a TR-DOS disk holds (2544)"),
    Words(FormatId::kScl, formats::SclError::kDataCutShort, "the file ends inside its files' sectors or its sum"),
    Words(FormatId::kScl, formats::SclError::kBadSum,
          "its last four bytes are not the sum of the bytes before them: damaged"),
    Words(FormatId::kScl, formats::SclError::kTrailing, "bytes after its sum"),
};

// The words for a set of header fields, in their bit order.
struct FieldWords {
  // A single bit of a HeaderFields set, tested with & in FieldList.
  HeaderFields field;
  const char* name;
};

// The order here is the order in which FieldList names the fields. DroppedFieldsNote and
// ChosenFieldsNote test the bits in the same order; ChosenFieldsNote depends on it, as its names
// and values stand in two parallel lists.
constexpr FieldWords kFieldWords[] = {
    {formats::kFieldDriveType, "the drive type"},
    {formats::kFieldStepping, "the stepping"},
    {formats::kFieldDosAllocation, "the DOS-allocation flag"},
    {formats::kFieldComment, "the comment"},
    {formats::kFieldDataRate, "the data rate"},
};

// "a, b and c" (or "a, b or c").
std::string JoinWords(const std::vector<std::string>& words, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The separator goes before each word but the first, and the last word gets the conjunction.
    // For a, b, c: i = 1 adds ", " and i = 2, where i + 1 equals the size, adds " and ". Two words
    // give "a and b", one word stands alone, and no words give an empty string.
    if (i != 0) text += i + 1 == words.size() ? std::string(" ") + last + " " : ", ";
    text += words[i];
  }
  return text;
}

// Bits without an entry in the table are passed over silently.
std::vector<std::string> FieldList(HeaderFields fields) {
  std::vector<std::string> words;
  for (const FieldWords& f : kFieldWords) {
    if ((fields & f.field) != 0) words.emplace_back(f.name);
  }
  return words;
}

// Values above 2 are shown as the bare number, with no meaning claimed for them.
std::string StepText(std::uint8_t stepping) {
  switch (stepping) {
    case 0:
      return "stepping 0 (single step)";
    case 1:
      return "stepping 1 (double step)";
    case 2:
      return "stepping 2 (even tracks only)";
    default:
      return "stepping " + std::to_string(stepping);
  }
}

}  // namespace

// Both return pointers to string literals, so callers need neither copy nor free them.
const char* FormatTitle(FormatId format) noexcept { return WordsOf(format).title; }
const char* FormatNoun(FormatId format) noexcept { return WordsOf(format).noun; }

// Tries three sources in order: a fixed text for a wrong signature, then LoadErrorMessage, then
// the texts below for codes to which it answers null. The signature test has to come first, or
// LoadErrorMessage could answer before it.
std::string LoadFailureText(LoadError error) {
  // The plug-in's own message would speak of a signature: the file is
  // simply of another kind.
  if (error == LoadError::kSignature) return "not a Teledisk image";
  if (const char* message = LoadErrorMessage(error)) return message;
  switch (error) {
    case LoadError::kTooLarge:
      return "The disk is larger than a load accepts.";
    case LoadError::kOutOfMemory:
      return "Out of memory.";
    case LoadError::kNoSectors:
      return "No sectors found.";
    default:
      return {};  // every other failure has a message of its own
  }
}

// For formats other than Teledisk the text is the format, the reason, and the place in brackets. A
// failure in track record 3 at byte 512, with no sector known, ends in "(track record 3, byte
// 512)".
std::string ReadFailureText(FormatId format, const formats::ReadFailure& failure) {
  // Teledisk failures carry a LoadError in the code and have texts of their own, so the table and
  // the place are not used for them.
  if (format == FormatId::kTeledisk) return LoadFailureText(static_cast<LoadError>(failure.code));
  const char* what = nullptr;
  for (const ErrorWords& w : kReadErrorWords) {
    // Format and code must both match. The scan does not stop at a hit, so if a pair were listed
    // twice the later text would be used.
    if (w.format == format && w.code == failure.code) what = w.what;
  }
  std::string text = std::string("not a sound ") + FormatTitle(format) + " image: " +
                     (what != nullptr ? what : "error " + std::to_string(failure.code));
  std::string place;
  // Either part can be absent, marked by kNoPlace, and each brings its own trailing comma; the
  // byte offset follows in any case.
  if (failure.track != formats::kNoPlace) place = "track record " + std::to_string(failure.track) + ", ";
  if (failure.sector != formats::kNoPlace) place += "sector " + std::to_string(failure.sector) + ", ";
  return text + " (" + place + "byte " + std::to_string(failure.offset) + ")";
}

std::string UnknownFormatText() {
  return "not a disk image td0 knows (Teledisk, ImageDisk, DSK, HFE, SCL, a TRD, or a raw image of a standard size "
         "or with a boot sector); give --geometry CYLS:SIDES:SECTORS:SIZE to read it as a raw image";
}

// On reading, the limits that cause a loss are those of the Teledisk image the disk is read into,
// so the sentences name that and the format argument is ignored. On writing they name the target
// format.
std::string LossWords(const LossEntry& loss, const DiskImage& disk, FormatId format, bool reading) {
  return LossWordsIn(loss, disk, reading ? std::string("a Teledisk image") : FormatNoun(format), reading);
}

std::string FieldsText(HeaderFields fields) { return JoinWords(FieldList(fields), "and"); }

// An empty result means the number has no name here; ChosenFieldsNote tests for that before adding
// a comma.
std::string DriveTypeName(std::uint8_t drive_type) {
  switch (drive_type) {
    case 1:
      return "5.25\" 360K";
    case 2:
      return "5.25\" 1.2M";
    case 3:
      return "3.5\" 720K";
    case 4:
      return "3.5\" 1.44M";
    case 5:
      return "8\"";
    default:
      return {};
  }
}

// Tells which header values the target cannot store. Each value is printed with its field, so the
// user can still see what is being lost; the comment is named without its text. An empty string
// means no field was dropped.
std::string DroppedFieldsNote(const DiskImage& disk, HeaderFields dropped, FormatId target) {
  if (dropped == 0) return {};
  const ImageHeader& h = disk.header.fields;
  std::vector<std::string> words;
  if ((dropped & formats::kFieldDriveType) != 0) words.push_back("the drive type (" + std::to_string(h.drive_type) + ")");
  if ((dropped & formats::kFieldStepping) != 0) {
    words.push_back("the stepping (" + std::to_string(disk.header.stepping()) + ")");
  }
  if ((dropped & formats::kFieldDosAllocation) != 0) {
    // Any value other than zero counts as on, as it does in ChosenFieldsNote.
    words.push_back(std::string("the DOS-allocation flag (") + (h.dos_allocation != 0 ? "on" : "off") + ")");
  }
  if ((dropped & formats::kFieldComment) != 0) words.push_back("the comment");
  if ((dropped & formats::kFieldDataRate) != 0) {
    words.push_back("the data rate (" + std::to_string(disk.header.data_rate_kbps()) + " kbps)");
  }
  return std::string(FormatNoun(target)) + " has no place for " + JoinWords(words, "and") + "; not written";
}

// The counterpart for fields the source does not record: it names them and then the values put in
// their place. With stepping 0 and 250 kbps chosen for an IMD it gives "an IMD does not record the
// stepping or the data rate; written as stepping 0 (single step) and 250 kbps (from the disk's
// size)".
std::string ChosenFieldsNote(const DiskImage& disk, HeaderFields chosen, FormatId source) {
  // The comment is taken out first because no value is shown for it below; a set holding just the
  // comment therefore gives no note. The cast is needed because ~ and & may widen the type to int.
  chosen = static_cast<HeaderFields>(chosen & ~formats::kFieldComment);
  if (chosen == 0) return {};
  const ImageHeader& h = disk.header.fields;
  std::vector<std::string> values;
  if ((chosen & formats::kFieldDriveType) != 0) {
    const std::string name = DriveTypeName(h.drive_type);
    // A drive type without a name leaves out the name and its comma: type 3 reads "drive type 3
    // (3.5\" 720K, from the data rate and the cylinders)", an unnamed one just "(from the data
    // rate and the cylinders)".
    values.push_back("drive type " + std::to_string(h.drive_type) + " (" + (name.empty() ? "" : name + ", ") +
                     "from the data rate and the cylinders)");
  }
  if ((chosen & formats::kFieldStepping) != 0) values.push_back(StepText(disk.header.stepping()));
  if ((chosen & formats::kFieldDosAllocation) != 0) {
    values.push_back(std::string("DOS allocation ") + (h.dos_allocation != 0 ? "on" : "off"));
  }
  if ((chosen & formats::kFieldDataRate) != 0) {
    values.push_back(std::to_string(disk.header.data_rate_kbps()) + " kbps (from the disk's size)");
  }
  return std::string(FormatNoun(source)) + " does not record " + JoinWords(FieldList(chosen), "or") +
         "; written as " + JoinWords(values, "and");
}

std::string NotRecordedText(FormatId source) { return std::string("not recorded in ") + FormatNoun(source); }

// A geometry of 80 cylinders, two sides and nine 512-byte sectors numbered 1 to 9 on both sides
// reads "80 cylinders, 2 sides, 9 sectors of 512 bytes (IDs 1-9): 737280 bytes".
std::string GeometryText(const RawGeometry& g) {
  std::string ids;
  // all_of is true for an empty list, hence the separate check for emptiness before front() is
  // used below. Inside the lambda front() is reached only when there is an element.
  const bool same = std::all_of(g.ids.begin(), g.ids.end(), [&](const auto& each) { return each == g.ids.front(); });
  if (same && !g.ids.empty()) {
    ids = "IDs " + IdRange(g.ids.front());
  } else {
    // The sides are numbered differently, so each is listed by itself. g.ids runs parallel to
    // g.heads and needs an entry for each head, as it is indexed without a check.
    for (std::size_t h = 0; h < g.heads.size(); ++h) {
      ids += (h ? ", " : "IDs ") + IdRange(g.ids[h]) + " on side " + std::to_string(g.heads[h]);
    }
  }
  return std::to_string(g.cylinders) + " cylinder" + (g.cylinders == 1 ? "" : "s") + ", " +
         std::to_string(g.heads.size()) + " side" + (g.heads.size() == 1 ? "" : "s") + ", " +
         std::to_string(g.sectors_per_track()) + " sectors of " + std::to_string(g.sector_size()) + " bytes (" + ids +
         "): " + std::to_string(g.image_size()) + " bytes";
}

// Which optional parts of the result are filled depends on the error, so each is tested before it
// is dereferenced and has stand-by wording or is left out. A null fill_hint means there is no
// suggestion to add.
std::string WriteFailureText(FormatId format, const formats::WriteResult& r, const char* fill_hint) {
  using formats::WriteError;
  // The hint brings its own separator, so it can be appended unconditionally. It ends a clause for
  // most errors, but for kPadding the sentence runs on with " to pad it to", so its wording must
  // read well in both positions.
  const std::string anyway = fill_hint != nullptr ? std::string("; ") + fill_hint : std::string();
  const std::string geometry = r.geometry ? " (" + GeometryText(*r.geometry) + ")" : std::string();
  switch (r.error) {
    // Success has no text, so an empty result means there was no failure.
    case WriteError::kNone:
      return {};
    case WriteError::kTrackFull:
      return std::string("the disk cannot be written as ") + FormatNoun(format) + " (a track of 255 or more sectors)";
    case WriteError::kCompression:
      // A compression failure carries a second code, a LoadError, whose text is appended.
      return "the image cannot be compressed: " + LoadFailureText(r.load_error);
    case WriteError::kNoSectors:
      return std::string("no sectors with data to lay out as ") + FormatNoun(format);
    case WriteError::kTooLarge:
      return "the raw image would be larger than any disk" + geometry;
    case WriteError::kIrregular:
      return "irregular disk: " + (r.irregular ? DescribeIrregularTrack(*r.irregular) : std::string("?")) +
             "; a raw image cannot hold it" + anyway + geometry;
    case WriteError::kWithoutData:
      return (r.place ? DescribeGridPlace(*r.place) : std::string("a sector")) + " has no data; a raw image cannot hold it" +
             anyway;
    case WriteError::kDataNotKept:
      return "the disk was read without its sectors' data; nothing to write";
    case WriteError::kCommentTooLong:
      return "a comment holds at most 65535 bytes";
    case WriteError::kNotTrdos:
      return std::string("not a TR-DOS disk (track 0 sector 9 has no TR-DOS mark and disk type); ") +
             FormatNoun(format) + " holds a TR-DOS disk's files";
    case WriteError::kPadding:
      return "the disk has " + (r.found ? GeometryText(*r.found) : std::string("another layout")) + anyway +
             " to pad it to " + (r.geometry ? GeometryText(*r.geometry) : std::string("the layout asked"));
  }
  return "cannot be written";
}

namespace {

// The shift by 20 divides by 1048576 and rounds down, so the figure is exact only for limits that
// are whole mebibytes.
std::string Mebibytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

// This text and the limit texts below take their figures from the constants themselves, so they
// follow when a limit is changed.
std::string FileTooLargeText() {
  return "larger than " + Mebibytes(kMaxImageFileSize) + ", more than any disk image td0 reads; not read further";
}

std::string TracksPastLimitText() { return "more than " + std::to_string(kMaxTracks) + " tracks"; }

std::string ExpansionPastLimitText() { return "expands past " + Mebibytes(kMaxExpandedSize); }

// The two limits are independent, so there may be none, one or two warnings, the one on expansion
// first. An empty list means the disk was not cut at either limit.
std::vector<std::string> LimitWarnings(const DiskImage& disk) {
  std::vector<std::string> warnings;
  if (disk.expansion_past_limit) {
    warnings.push_back("the compressed data expand past " + Mebibytes(kMaxExpandedSize) +
                       ", more than any disk; only the first " + Mebibytes(kMaxExpandedSize) + " are read");
  }
  if (disk.tracks_past_limit) {
    // Presence alone tells that tracks were left unread; the value inside is the byte where the
    // first unread one begins.
    warnings.push_back(TracksPastLimitText() + ", more than any disk: the tracks from byte " +
                       std::to_string(*disk.tracks_past_limit) + " on are not read; the first " +
                       std::to_string(kMaxTracks) + " are kept");
  }
  return warnings;
}

// Explains a refusal to write, with the reason depending on the target, and names the option that
// overrides it.
std::string EmptyResultText(formats::FormatId target) {
  const std::string why = target == formats::FormatId::kTeledisk ? "a Teledisk image without sectors loads nowhere"
                                                                  : "an image without sectors holds no disk";
  return std::string(FormatNoun(target)) + " of this disk would hold no sector (" + why +
         "); not written (--allow-empty writes it)";
}

// --- The files on a disk (ls, get).

const char* SectorStateText(fs::SectorState state) noexcept {
  // The words are chosen to follow a sector's name, as in "cylinder 0 head 1 sector 3 with a CRC
  // error", so a new state must read on from there.
  switch (state) {
    case fs::SectorState::kGood:
      return "sound";
    case fs::SectorState::kMissing:
      return "missing";
    case fs::SectorState::kNoData:
      return "without data";
    case fs::SectorState::kCrcError:
      return "with a CRC error";
    case fs::SectorState::kDeleted:
      return "marked deleted";
    case fs::SectorState::kShort:
      return "shorter than the filesystem's sectors";
    case fs::SectorState::kBadCheck:
      return "whose data fail the image's check";
  }
  return "damaged";
}

// The same states as fixed tokens without spaces. Changing the sentence wording in SectorStateText
// leaves these as they are; a new state needs a case in both.
const char* SectorStateToken(fs::SectorState state) noexcept {
  switch (state) {
    case fs::SectorState::kGood:
      return "good";
    case fs::SectorState::kMissing:
      return "missing";
    case fs::SectorState::kNoData:
      return "no-data";
    case fs::SectorState::kCrcError:
      return "crc-error";
    case fs::SectorState::kDeleted:
      return "deleted";
    case fs::SectorState::kShort:
      return "short";
    case fs::SectorState::kBadCheck:
      return "bad-check";
  }
  return "damaged";
}

std::string SectorProblemText(const fs::SectorProblem& p) {
  return "cylinder " + std::to_string(p.place.cylinder) + " head " + std::to_string(p.place.head) + " sector " +
         std::to_string(p.place.id) + " " + SectorStateText(p.state);
}

// Lists at most the given number of problems and counts the rest: five problems with a limit of
// three give three descriptions and then " and 2 more". The subtraction is done only when there
// are more than the limit, so it cannot wrap.
std::string SectorProblemsText(const fs::SectorProblems& problems, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < most; ++i) {
    text += (i == 0 ? "" : ", ") + SectorProblemText(problems[i]);
  }
  if (problems.size() > most) text += " and " + std::to_string(problems.size() - most) + " more";
  return text;
}

// Short tokens for the faults that ChainBreakText describes in full; a fault added to one needs a
// case in the other.
const char* ChainFaultToken(fs::ChainFault fault) noexcept {
  switch (fault) {
    case fs::ChainFault::kNone:
      return "none";
    case fs::ChainFault::kOutOfRange:
      return "out-of-range";
    case fs::ChainFault::kFree:
      return "free";
    case fs::ChainFault::kBad:
      return "bad";
    case fs::ChainFault::kLoop:
      return "loop";
    case fs::ChainFault::kShort:
      return "short";
  }
  return "broken";
}

// Describes where a file's chain of FAT clusters goes wrong. The break holds the last cluster
// reached, its index in the chain and the value found there; size is used just for a chain that
// ends too early.
std::string ChainBreakText(const fs::ChainBreak& b, std::uint32_t size) {
  const std::string value = Hex(b.value, 3);
  // Index 0 with cluster 0 means the chain failed before its first link, so the value is the
  // starting cluster itself. FAT numbers its data clusters from 2, so a real cluster cannot be
  // mistaken for this. The test comes before the switch because there is no cluster to name as the
  // source.
  if (b.index == 0 && b.cluster == 0) {
    return "its first cluster " + std::to_string(b.value) + " is outside the data area";
  }
  // The index counts from 0 and the text from 1. Cluster 5 at index 3, with a loop back to 2,
  // gives "cluster 5 (number 4 of its chain) points back to cluster 2".
  const std::string at = "cluster " + std::to_string(b.cluster) + " (number " + std::to_string(b.index + 1) +
                         " of its chain)";
  switch (b.fault) {
    case fs::ChainFault::kOutOfRange:
      return "its cluster chain breaks: " + at + " points to " + value + ", outside the data area";
    case fs::ChainFault::kFree:
      return "its cluster chain breaks: " + at + " points to a free cluster";
    case fs::ChainFault::kBad:
      return "its cluster chain breaks: " + at + " points to a cluster marked bad";
    case fs::ChainFault::kLoop:
      // The target is printed in decimal here, like the cluster numbers around it, whereas an
      // out-of-range pointer is shown in hex.
      return "its cluster chain loops: " + at + " points back to cluster " + std::to_string(b.value);
    case fs::ChainFault::kShort:
      return "its cluster chain ends at " + at + ", short of its " + std::to_string(size) + " bytes";
    // Leaves the switch for the general sentence, which also serves values outside the
    // enumeration.
    case fs::ChainFault::kNone:
      break;
  }
  return "its cluster chain breaks at " + at;
}

std::string FatMissText(fs::FatMiss miss) {
  switch (miss) {
    case fs::FatMiss::kNoBootSector:
      return "cylinder 0 head 0 has no boot sector with data";
    case fs::FatMiss::kNoParameters:
      return "no sound BIOS parameter block in the boot sector, nor a DOS 1.x media byte starting the FAT";
  }
  return "not found";
}

std::string TrdosMissText(fs::TrdosMiss miss) {
  switch (miss) {
    case fs::TrdosMiss::kNoSystemSector:
      return "track 0 has no system sector 9 of 256 bytes with data";
    case fs::TrdosMiss::kNoMark:
      return "byte 0xE7 of track 0 sector 9 is not the TR-DOS mark 0x10";
  }
  return "not found";
}

// Reports both reasons together and reads both without a test, so it is meant for a result in
// which neither filesystem was found.
std::string NoFilesystemText(const fs::Filesystem& found) {
  return "no known filesystem: not FAT (" + FatMissText(found.fat_miss) + "), not TR-DOS (" +
         TrdosMissText(found.trdos_miss) + ")";
}

// One letter per FAT attribute from bit 0, read-only, to bit 5, archive, with a dash for a clear
// bit. 0x21 has bits 0 and 5 set and gives "R----A". The upper two bits are not shown.
std::string FatAttributesText(std::uint8_t attributes) {
  static constexpr char kLetters[] = "RHSVDA";
  std::string text;
  for (int bit = 0; bit < 6; ++bit) text += (attributes >> bit & 1) != 0 ? kLetters[bit] : '-';
  return text;
}

// Makes a name printable on one line without losing any byte. With utf8 set, bytes from 0x80 up
// pass unchanged and are not checked for forming proper sequences; without it they are escaped as
// well.
std::string PrintableName(const std::string& name, bool utf8) {
  std::string out;
  for (const char ch : name) {
    // char may be signed, and bytes from 0x80 up would then compare as negative numbers and reach
    // Hex wrongly widened.
    const auto c = static_cast<unsigned char>(ch);
    // The backslash is doubled because it starts the escapes; otherwise a name that really
    // contains \x41 could not be told from an escaped byte.
    if (c == '\\') {
      out += "\\\\";
    } else if ((c >= 0x20 && c < 0x7F) || (utf8 && c >= 0x80)) {
      out += ch;
    } else {
      // Hex gives "0x1B" for byte 0x1B; dropping its first two characters leaves the digits for
      // "\x1B".
      out += "\\x" + Hex(c, 2).substr(2);
    }
  }
  return out;
}

namespace {

// "3 sectors filled with 0xE5 (side 0: 1, side 1: 2)": the sum of one field
// of the tallies, and each side's part of it where there are several sides.
std::string SideCounts(const std::vector<formats::RawTrackTally>& tallies,
                       std::size_t formats::RawTrackTally::*field, const std::string& what) {
  // A std::map keeps the sides in ascending order whatever the order of the tallies. The pointer
  // to member lets the same loop add up either the filled or the left-out sectors.
  std::map<unsigned, std::size_t> by_head;
  std::size_t total = 0;
  for (const auto& t : tallies) {
    // Skipped so that a side with nothing to count does not appear as "side 1: 0".
    if (t.*field == 0) continue;
    by_head[t.head] += t.*field;
    total += t.*field;
  }
  if (total == 0) return {};
  std::string text = std::to_string(total) + (total == 1 ? " sector " : " sectors ") + what + " (";
  bool first = true;
  // The bracket is written for a single side too: one sector on side 0 gives "1 sector left out
  // (side 0: 1)".
  for (const auto& [head, n] : by_head) {
    text += (first ? "side " : ", side ") + std::to_string(head) + ": " + std::to_string(n);
    first = false;
  }
  return text + ")";
}

// Ascending numbers as runs: "0-3, 7, 9-80".
std::string Runs(const std::vector<unsigned>& numbers) {
  std::string text;
  // The header has no step because i jumps past the whole run at the end of each pass. For 0, 1,
  // 2, 3, 7 the first pass stretches j to index 3 and writes "0-3", and the next starts at 7. The
  // numbers must be ascending without repeats, since an equal neighbour would break a run.
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(numbers[i]) +
            (j > i ? "-" + std::to_string(numbers[j]) : std::string());
    i = j + 1;
  }
  return text;
}

}  // namespace

// Two separate counts, each empty when it is zero; the comma is added only when both have text,
// and nothing filled or left out gives an empty string.
std::string FillText(const std::vector<formats::RawTrackTally>& tallies, std::uint8_t fill) {
  const std::string filled = SideCounts(tallies, &formats::RawTrackTally::filled, "filled with " + Hex(fill, 2));
  const std::string left_out = SideCounts(tallies, &formats::RawTrackTally::left_out, "left out");
  return filled + (!filled.empty() && !left_out.empty() ? ", " : "") + left_out;
}

// Gathers the tallied cylinders by side and writes them as runs, whatever their counts: 5, 3, 4, 4
// on side 0 gives "side 0 cylinders 3-5".
std::string TallyTracksText(const std::vector<formats::RawTrackTally>& tallies) {
  std::map<unsigned, std::vector<unsigned>> by_head;
  for (const auto& t : tallies) by_head[t.head].push_back(t.cylinder);
  std::string text;
  for (auto& [head, cylinders] : by_head) {
    // Sorting has to come before unique, which removes only neighbouring equals; Runs then gets
    // the strictly ascending list it needs.
    std::sort(cylinders.begin(), cylinders.end());
    cylinders.erase(std::unique(cylinders.begin(), cylinders.end()), cylinders.end());
    text += (text.empty() ? "side " : ", side ") + std::to_string(head) +
            (cylinders.size() == 1 ? " cylinder " : " cylinders ") + Runs(cylinders);
  }
  return text;
}

// Writing files.

std::string HeldFileText(const std::string& path) { return "another program is writing " + path + "; try again"; }

}  // namespace td0::cli

// Salvage: where a damaged image stops being read and what becomes of it.
namespace td0::cli {

// Builds one sentence in three parts: where reading stopped, what was kept, and what is lost. A
// disk without a salvage record gives an empty string.
std::string SalvageText(const DiskImage& disk) {
  if (!disk.salvage) return {};
  const Salvage& s = *disk.salvage;
  std::string text = s.cause == Salvage::Cause::kCutShort ? "cut short at byte " : "unreadable at byte ";
  // For a compressed image that stopped after expansion the offset counts expanded bytes, not
  // bytes of the file, so the text has to say so.
  text += std::to_string(s.offset) + (s.in_expansion ? " of the image expanded" : "");
  // The salvage record may point to a track or sector that was not kept, so each index is tested
  // against kNone and the size before use. From here on a null track means there is no kept track
  // to name.
  const bool track_read = s.track != Salvage::kNone && s.track < disk.tracks.size();
  const TrackInfo* track = track_read ? &disk.tracks[s.track] : nullptr;
  const bool kept_sector = track != nullptr && s.sector != Salvage::kNone && s.sector < track->sectors.size();
  switch (s.record) {
    case Salvage::Record::kComment:
      text += ", in the comment";
      break;
    case Salvage::Record::kTrackHeader:
      // The track whose header failed has no entry, so the last kept track serves as the landmark.
      text += disk.tracks.empty() ? ", in the first track header"
                                  : ", in the track header after " + DescribeTrack(disk.tracks.back());
      break;
    case Salvage::Record::kSectorHeader:
    case Salvage::Record::kSectorData:
    case Salvage::Record::kOther:
      // Without a kept track the best landmark is again the last one read; with no tracks at all,
      // the byte offset has to do.
      if (track == nullptr) {
        if (!disk.tracks.empty()) text += ", after " + DescribeTrack(disk.tracks.back());
        break;
      }
      text += ", in " + DescribeTrack(*track);
      if (kept_sector) {
        // A kept sector is named by its ID. One that was not kept has no ID to show, so its
        // position is given against the count in the track's header: index 4 of 9 reads "the
        // header of its sector 5 of 9".
        text += " sector " + std::to_string(track->sectors[s.sector].id_sector);
      } else if (s.sector != Salvage::kNone) {
        text += ", the header of its sector " + std::to_string(s.sector + 1) + " of " +
                std::to_string(track->sector_count);
      }
      break;
  }
  text += "; what was read before it is kept";
  // The sector was kept though its data stopped early, so the text tells how much of it is real,
  // for example 300 of 512 bytes.
  if (kept_sector && track->sectors[s.sector].partial) {
    const SectorInfo& sector = track->sectors[s.sector];
    text += ", the sector as far as it goes (" + std::to_string(sector.data_read) + " of " +
            std::to_string(sector.data_length) + " bytes, the rest zeros) marked as a data CRC error";
  }
  std::string lost;
  // Joins the losses with commas. For any record the code below adds at least one part, so "lost:
  // " is not left without words.
  const auto add = [&](const std::string& part) { lost += (lost.empty() ? "" : ", ") + part; };
  if (s.record == Salvage::Record::kComment) add("the rest of the comment and every track");
  if (s.record == Salvage::Record::kSectorHeader && track != nullptr) add("that sector");
  if (s.sectors_lost != 0 && track != nullptr) {
    // When a sector's header failed, that sector is part of sectors_lost but has just been named
    // as "that sector", so it is subtracted. Four lost give "that sector, 3 more sectors of the
    // track"; one lost leaves 0 and adds nothing. The outer test for zero keeps the subtraction
    // from wrapping.
    const std::size_t more = s.sectors_lost - (s.record == Salvage::Record::kSectorHeader ? 1 : 0);
    if (more != 0) add(std::to_string(more) + " more sector" + (more == 1 ? "" : "s") + " of the track");
  }
  if (s.bytes_after != 0) {
    add("the " + std::to_string(s.bytes_after) + " bytes from there on, not read");
  } else if (s.record != Salvage::Record::kComment) {
    add("any tracks after it");
  }
  return text + "; lost: " + lost;
}

}  // namespace td0::cli
