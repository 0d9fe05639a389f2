// The words the td0 command gives to what the core reports as data: check
// values in hex, compression and flag names, the places of mismatches, why
// a disk does not lay out as a raw image, and for each format of the
// catalogue its names, its read errors, what it cannot carry and the header
// fields it does not record. Keyed by format and code: no format's
// functions are named here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "teledisk/load_error.h"
#include "teledisk/model.h"
#include "formats/format.h"
#include "formats/loss.h"
#include "formats/raw_plan.h"
#include "teledisk/records.h"
#include "filesystems/probe.h"

namespace td0::cli {

using formats::GridPlace;
using formats::IrregularTrack;
using formats::Misfit;
using formats::RawGeometry;

// "0x1A2B" for digits 4, "0x1A" for 2: a check value or a byte.
std::string Hex(unsigned value, int digits);

// "none", "LZSS-Huffman" or "LZW".
const char* CompressionName(Compression compression) noexcept;

// The sector flag bits a Teledisk image can carry, in bit order.
struct SectorFlagText {
  std::uint8_t bit;
  const char* name;   // in words: "data CRC error"
  const char* token;  // one word for tables: "crc-error"
};
inline constexpr std::array<SectorFlagText, 6> kSectorFlags = {{
    {kFlagDuplicate, "duplicate", "duplicate"},
    {kFlagCrcError, "data CRC error", "crc-error"},
    {kFlagDeleted, "deleted data", "deleted"},
    {kFlagSkipped, "skipped (not allocated)", "skipped"},
    {kFlagIdWithoutData, "ID without data", "no-data"},
    {kFlagDataWithoutId, "data without ID", "no-id"},
}};
// The bits of `flags` that kSectorFlags does not name.
constexpr std::uint8_t UnnamedSectorFlags(std::uint8_t flags) noexcept {
  std::uint8_t named = 0;
  for (const auto& f : kSectorFlags) named = static_cast<std::uint8_t>(named | f.bit);
  return static_cast<std::uint8_t>(flags & ~named);
}

// "cylinder 3 side 1", with " (single density)" when bit 7 of the side is set.
std::string DescribeTrack(const TrackInfo& track);

// Where a mismatch lies and what differs:
// "cylinder 3 side 1 sector 7: data check stored 0x12, computed 0x5A".
std::string DescribeMismatch(const DiskImage& disk, const CheckMismatch& mismatch);

// "1-9", or "1,3,5" when not contiguous; "none" for no IDs.
std::string IdRange(const std::vector<std::uint8_t>& ids);

// The track and why it breaks the grid: "cylinder 15 side 0: 8 sectors where
// the others have 9".
std::string DescribeIrregularTrack(const IrregularTrack& track);

// "cylinder 1 side 1 sector 9".
std::string DescribeGridPlace(const GridPlace& place);

// The name of a format for a title ("ImageDisk") and in a sentence ("an IMD").
const char* FormatTitle(formats::FormatId format) noexcept;
const char* FormatNoun(formats::FormatId format) noexcept;

// Why a Teledisk image does not load, as a sentence: the load's own message,
// or one for the failures that have none.
std::string LoadFailureText(LoadError error);

// Why a file of `format` cannot be read, with its place: "not a sound
// ImageDisk image: a mode above 5 (track record 3, byte 1234)".
std::string ReadFailureText(formats::FormatId format, const formats::ReadFailure& failure);

// What a file is when no format of the catalogue knows it.
std::string UnknownFormatText();

// A loss in words, with its place. `format` is the format that cannot
// carry it; `reading` says the loss was found reading a file of `format`
// into the Teledisk model (what the model cannot hold).
std::string LossWords(const formats::LossEntry& loss, const DiskImage& disk, formats::FormatId format, bool reading);

// "the drive type, the stepping and the DOS-allocation flag".
std::string FieldsText(formats::HeaderFields fields);

// The one note for the header fields a conversion to `target` leaves
// behind: "only Teledisk keeps the drive type (2), the stepping (0) and the
// DOS-allocation flag (off); an IMD has no place for them"; the comment
// where the target has none. Empty for none.
std::string DroppedFieldsNote(const DiskImage& disk, formats::HeaderFields dropped, formats::FormatId target);

// What a file of `source` does not record, and the value the disk was
// given for each, for a Teledisk image that must hold one: "an IMD does
// not record the drive type, the stepping or the DOS-allocation flag;
// written as drive type 3 (3.5\" 720K, from the data rate and cylinders),
// stepping 0 (single step), DOS allocation off". Empty for none.
std::string ChosenFieldsNote(const DiskImage& disk, formats::HeaderFields chosen, formats::FormatId source);

// "not recorded in an IMD": info's line for a field the file does not record.
std::string NotRecordedText(formats::FormatId source);

// A drive type code in words: "3.5\" 720K"; empty for a code Teledisk
// does not name.
std::string DriveTypeName(std::uint8_t drive_type);

// Why a disk cannot be written as `format`: "the disk cannot be written as
// a Teledisk image (a track of 255 or more sectors)". `fill_hint` names the
// option that writes a raw image anyway.
std::string WriteFailureText(formats::FormatId format, const formats::WriteResult& result, const char* fill_hint);

// "80 cylinders, 2 sides, 16 sectors of 256 bytes (IDs 1-16): 655360 bytes".
std::string GeometryText(const RawGeometry& geometry);

// Where a damaged image stopped being read (DiskImage::salvage), what was
// kept and what was lost: "cut short at byte 6804, in cylinder 3 side 1
// sector 7; what was read before it is kept, the sector as far as it goes
// (200 of 512 bytes, the rest zeros) marked as a data CRC error; lost: 4
// more sectors of the track, any tracks after it". Empty without salvage.
std::string SalvageText(const DiskImage& disk);

// The bounds every command keeps (teledisk/limits.h), in words.
// "larger than 96 MiB, more than any disk image td0 reads; not read further".
std::string FileTooLargeText();
// Short forms for a verdict: "more than 1024 tracks", "expands past 16 MiB".
std::string TracksPastLimitText();
std::string ExpansionPastLimitText();
// One warning per bound the disk reached, with its place and what is kept:
// "more than 1024 tracks: the tracks from byte 4108 on are not read".
std::vector<std::string> LimitWarnings(const DiskImage& disk);

// Why a conversion whose result would hold no sector is not written.
std::string EmptyResultText(formats::FormatId target);

// --- The files on a disk (ls, get): filesystems/ reports, in words.

// "missing", "without data", "with a CRC error", "deleted", "short"; and
// one word for JSON: "missing", "no-data", "crc-error", "deleted", "short".
const char* SectorStateText(fs::SectorState state) noexcept;
const char* SectorStateToken(fs::SectorState state) noexcept;

// "cylinder 3 head 1 sector 4 with a CRC error"; several joined by ", ",
// at most `most` of them, then "and N more".
std::string SectorProblemText(const fs::SectorProblem& problem);
std::string SectorProblemsText(const fs::SectorProblems& problems, std::size_t most = 8);

// "loop", "free", ... for JSON; a broken chain with its place in words:
// "its cluster chain breaks: cluster 57 (the 3rd) points to cluster 12, which it passed before".
const char* ChainFaultToken(fs::ChainFault fault) noexcept;
std::string ChainBreakText(const fs::ChainBreak& broken, std::uint32_t size);

// Why no filesystem was found, each one tried: "no known filesystem: not
// FAT (...), not TR-DOS (...)".
std::string NoFilesystemText(const fs::Filesystem& found);
std::string FatMissText(fs::FatMiss miss);
std::string TrdosMissText(fs::TrdosMiss miss);

// FAT attributes as letters, "-" where a bit is clear: "RHSVDA".
std::string FatAttributesText(std::uint8_t attributes);

// A name from a disk for a terminal: bytes outside printable ASCII as
// \xHH (a backslash as two); UTF-8 (long names) passes when `utf8`.
std::string PrintableName(const std::string& name, bool utf8);

// What a raw image filled and left out, side by side: "1480 sectors
// filled with 0xE5 (side 0: 96, side 1: 1384), 884 sectors left out (side
// 0: 81, side 1: 803)"; one part without the other when it has none,
// empty when neither.
std::string FillText(const std::vector<formats::RawTrackTally>& tallies, std::uint8_t fill);

// The places of `tallies` side by side, cylinders as ranges: "side 0
// cylinders 0-80, side 1 cylinders 2, 7-9".
std::string TallyTracksText(const std::vector<formats::RawTrackTally>& tallies);

// Writing files.

// "another program is writing PATH; try again": a file another writer holds
// locked (platform::IsHeldByAnotherWriter) is left to it.
std::string HeldFileText(const std::string& path);

}  // namespace td0::cli
