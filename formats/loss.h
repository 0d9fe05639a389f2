// What a format cannot carry of a disk, as data: one entry per place, with
// an enum for what is lost. Writers (and the ImageDisk reader, for what the
// Teledisk model cannot hold) return these; tools/ puts them into words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "teledisk/image_writer.h"

namespace td0 {
class LzhufEncoder;
}

namespace td0::formats {

enum class Loss : std::uint8_t {
  // The disk as a whole.
  kComment,      // the comment (text and date): the format has no place for it
  kCommentText,  // the comment's text in part: from a byte that ends it (0x1A) or past 65535 bytes, cut
  kCommentDate,  // a comment date the format cannot show: the fallback date written instead;
                 // reading an IMD: a head date that does not read (or a year a Teledisk
                 // comment cannot hold): the comment dated kImdFallbackDate
  kDataRate,     // writing: a data rate code other than 0..2, written as 250 kbps;
                 // reading: a track whose rate is not the one the disk is given (value: its kbps)

  // A track (track: its index).
  kTrackPlace,     // a head other than 0 or 1, or a place past the format's last: left out (value: the head)
  kTrackRepeated,  // a second track at a place already written: left out
  kTrackOrder,     // a track after one at a later place: written at its place, the image's order is lost
  kTrackTooLong,   // its sectors need more than one rotation: written as a longer track (value: bytes needed)
  kTrackTooLarge,  // more than the format's largest track: left out
  kTooManySectors, // more sectors than the format lists for a track: the rest left out (value: the count kept)

  // A sector (track and sector: its indexes; value: its ID byte R).
  kSectorWithoutId,  // data recorded without an ID field (flag 0x40): left out
  kDuplicateMark,    // flag 0x01: the sector is kept, the mark is not
  kSkippedMark,      // flag 0x10 (not allocated): written as a sector without data
  kMarkWithoutData,  // a CRC-error or deleted mark on a sector without data: the mark is not kept
  kSizeCode,         // a size code the format cannot store: left out
  kCrcErrorMark,     // flag 0x02: the data are written as read, the mark is not kept
  kDeletedMark,      // flag 0x04: the data are written as read, the mark is not kept
  kSectorSize,       // reading: a size that is not 128 << n (n up to 7, 8 without data): left out
  kIdOfDataWithoutId,  // flag 0x40: the data field is written alone, the ID bytes stored beside it are not

  // Reading a DSK (a sector, as above; value as each says).
  kStoredShort,      // fewer bytes stored than 128 << n: padded with zeros to its size (value: the bytes stored)
  kWeakCopies,       // several copies stored (weak or random data): the first kept (value: the copies)
  kStoredLong,       // more bytes stored than 128 << n, not whole copies: the first kept (value: the bytes stored)
  kDataWithoutMark,  // bytes stored for a sector without a data mark: dropped, the ID kept (value: the bytes)
  kIdCrcError,       // its ID field failed its CRC: kept with the ID as read, the mark is not (value: its ID byte R)

  // Reading a raw image (the disk as a whole).
  kFileCutShort,     // the file ends before the geometry does: the rest read as sectors without data
                     // (value: the sectors missing)

  // Reading flux cells (track and sector: the model's).
  kDataSizeGuessed,  // a data field no ID sizes, whose CRC matches at no 128 << n: the largest that fits
                     // before the next mark, with a CRC error (value: that size code)
  kIdSizeCode,       // an ID naming a size code above 7 with data after it: kept with its data field's
                     // size, found as for data without an ID (value: the ID's code)
  kDataCutShort,     // a data field the track's end cuts short: a CRC error, the bytes missing 0
                     // (value: the bytes read)

  // Reading a TRD (the disk as a whole).
  kTrdosNoDiskType,  // the system sector has no TR-DOS mark or disk type: the shape from the file's size
  kTrdosTypeSize,    // the disk type's size is not the file's: the shape from the size (value: the type byte)

  // Writing a TR-DOS layout, TRD or SCL (track and sector as above).
  kTrackMissing,        // a place the layout reads without a track: its sectors written as zeros
                        // (track kWholeDisk; value: cylinder << 8 | side)
  kSectorMissing,       // an ID of 1..16 the track lacks, or has without 256 bytes of data: written as
                        // zeros (sector kWholeTrack; value: the ID)
  kSectorNotInLayout,   // an ID outside 1..16, another size, or a second sector of an ID: left out
  kIdOtherPlace,        // its ID names another cylinder or side than its track: the format keeps no IDs
  kSingleDensity,       // an FM track: its sectors' data are written, the recording is not kept

  // Writing an SCL (the disk as a whole).
  kDeletedFile,   // a deleted catalogue entry (name byte 0x01): left out (value: the entry, from 0)
  kOutsideFiles,  // sectors past the catalogue track that no file holds and are not all zeros: not kept
                  // (value: their count)
};

inline constexpr std::size_t kWholeDisk = std::numeric_limits<std::size_t>::max();
inline constexpr std::size_t kWholeTrack = std::numeric_limits<std::size_t>::max();

struct LossEntry {
  Loss what = Loss::kComment;
  // Writers: indexes into the disk's tracks and that track's sectors. The
  // ImageDisk reader: the file's tracks (which are the model's, one for one)
  // and the file's sectors of that track.
  std::size_t track = kWholeDisk;
  std::size_t sector = kWholeTrack;
  std::uint32_t value = 0;  // what the entry names, as its Loss says
  bool operator==(const LossEntry&) const = default;
};

using Losses = std::vector<LossEntry>;

// What a writer gives: the file's bytes (empty when nothing can be written),
// what they do not carry, and how many tracks and sectors they hold.
struct FormatOutput {
  std::vector<std::uint8_t> bytes;
  // Sector data the file holds beside `bytes`, left in the disk written
  // (WriteOptions::refer_to_disk): each goes before bytes[at].
  std::vector<DataInsert> inserts;
  Losses losses;
  std::size_t tracks = 0;
  std::size_t sectors = 0;
  // Not null: `bytes` and `inserts` are a plain Teledisk image, and the file
  // is that image compressed with this encoder as it is written
  // (WriteOptions::refer_to_disk with compress and an encoder given), which
  // neither gathers the plain image nor holds the compressed one. size() is
  // then the plain image's.
  LzhufEncoder* compress_with = nullptr;
  // Bytes the file holds after all of the above, made a piece at a time as
  // they are written (WriteOptions::refer_to_disk), where a format's bytes
  // are not the disk's data and much larger (HFE's cells): piece(i, out)
  // for each i below piece_count sets `out` to the i-th, and they come to
  // piece_bytes. They read the disk written, which must outlive them.
  std::size_t piece_count = 0;
  std::size_t piece_bytes = 0;
  std::function<void(std::size_t, std::vector<std::uint8_t>&)> piece;

  // The file's size.
  std::size_t size() const noexcept {
    std::size_t n = bytes.size() + piece_bytes;
    for (const DataInsert& i : inserts) n += i.data.size();
    return n;
  }
  // The bytes and the inserts (not the pieces made as they are written) as
  // spans in order: the file's, or the plain image's for compress_with.
  std::vector<std::span<const std::uint8_t>> Pieces() const { return JoinedSpans(bytes, inserts); }
  // Puts sector data next in the file: left where they lie, as an insert
  // (`refer`), or copied into bytes.
  void AppendData(std::span<const std::uint8_t> data, bool refer) {
    if (data.empty()) return;
    if (refer) {
      inserts.push_back({bytes.size(), data});
    } else {
      bytes.insert(bytes.end(), data.begin(), data.end());
    }
  }
};

}  // namespace td0::formats
