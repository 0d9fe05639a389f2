// An IBM System-34 track (the layout of PC and most other soft-sectored
// floppies) as the cells a drive head sees, in MFM or FM, for formats that
// store flux cells (hfe.h).
//
// The track, in data bytes:
//
//   field         MFM                        FM
//   gap 4a        80 x 4E                    40 x FF
//   sync          12 x 00                    6 x 00
//   index mark    C2 C2 C2 (clock missing)   FC (clock D7)
//                 and FC
//   gap 1         50 x 4E                    26 x FF
//   then per sector:
//   sync          12 x 00                    6 x 00
//   ID mark       A1 A1 A1 (clock missing)   FE (clock C7)
//                 and FE
//   ID            C H R N, then the CRC      C H R N, then the CRC
//   gap 2         22 x 4E                    11 x FF
//                 (30 x 4E, 24 x FF after an ID without data that a data
//                 field without an ID follows: past the 43 and 30 bytes a
//                 controller looks for an ID's data mark in)
//   sync          12 x 00                    6 x 00
//   data mark     A1 A1 A1 and FB, or F8     FB, or F8 for deleted data
//                 for deleted data           (clock C7)
//   data          128 << N bytes, then the CRC
//   gap 3         4E (8 to 84 of them)       FF (4 to 42)
//   gap 4b        4E to the track's end      FF to the track's end
//
// The CRC is CRC-16/CCITT (Crc16Ccitt) over the field from its first mark
// byte (MFM: the A1s included) up to itself, stored high byte first. A
// sector without an ID is its data field alone; one without data its ID
// field alone; a sector with a data CRC error gets a CRC that does not
// match. Gap 3 is as long as lets the sectors fill the track, up to its
// largest; a track whose sectors do not fit with the smallest gap 3 is
// longer than asked for.
//
// MFM cells: each data bit is a clock cell then a data cell, the clock 1
// only between two 0 data bits; A1 and C2 marks drop one such clock (the
// cells 4489 and 5224). FM cells: each data bit is a clock cell (1, or the
// mark's clock bit) then the data cell. With `doubled`, every FM cell is
// two cells (the cell, then 0): an FM track at the cell rate of MFM.
// Cells are packed into bytes first cell in the least significant bit.
//
// Reading (DecodeTrack) goes the other way, over one rotation and never
// around it: a window over the cells, moved a cell at a time, finds the
// marks at whatever cell they start (an A1 or C2 run and its mark byte in
// MFM; FE, FB, F8 with clock C7 and FC with clock D7 in FM; the same FM
// cells each followed by a 0 when doubled), so that no bit phase is
// assumed. No clocked data byte has a mark's cells, so marks are never
// found inside a field. Each ID field (the ID and its CRC) is read after its
// mark; a data mark that follows within a gap 2 (MFM up to 40 bytes from
// the ID's CRC to the data mark's first byte, FM up to 20: the layout above
// has 34 and 17, and an ID without data followed by a data field without ID
// is at least 42 and 21 apart, gap 3 coming between) is that sector's data,
// 128 << N bytes and the CRC; any other data mark is data without an ID,
// whose size is the first 128 << n (n up to 7) at which its CRC matches
// before the next mark, else the largest that fits before it. An ID whose
// N is above 7 sizes its data in the same way. CRCs are checked and
// reported, never required: a field with a bad CRC is returned as read. A
// field the track's end cuts into is read as far as the cells go (an ID
// field cut so is not returned). Time is linear in the cells, and in the
// data read (128 << N bytes after an ID, whatever marks it runs over, as a
// controller reads them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace td0::formats {

// CRC-16/CCITT as floppy controllers compute it: polynomial 0x1021, most
// significant bit first, starting from `crc` (0xFFFF for a new field), no
// final XOR. "123456789" gives 0x29B1.
std::uint16_t Crc16Ccitt(std::span<const std::uint8_t> data, std::uint16_t crc = 0xFFFF) noexcept;

enum class CellEncoding { kMfm, kFm };

struct TrackSector {
  std::uint8_t cylinder = 0, head = 0, sector = 0, size_code = 0;  // the ID
  bool id_field = true;
  bool data_field = true;
  bool deleted = false;    // an F8 data mark
  bool bad_crc = false;    // a data CRC that does not match
  bool bad_id_crc = false; // an ID CRC that does not match
  std::span<const std::uint8_t> data;  // for a data field
};

// Bytes of cells a data byte takes: two, four for `doubled` FM.
std::size_t CellBytesPerDataByte(CellEncoding encoding, bool doubled) noexcept;

// The data bytes the track needs: with every gap 3 at its smallest.
std::size_t TrackBytesNeeded(CellEncoding encoding, std::span<const TrackSector> sectors) noexcept;

// The track's cells, packed: `cell_bytes` bytes of them, or as many as
// its sectors need when that is more.
std::vector<std::uint8_t> EncodeTrack(CellEncoding encoding, bool doubled, std::span<const TrackSector> sectors,
                                      std::size_t cell_bytes);

// A track of gap filler alone (an unformatted place), `cell_bytes` long.
std::vector<std::uint8_t> EncodeBlankTrack(CellEncoding encoding, bool doubled, std::size_t cell_bytes);

// How a data field's size was known.
enum class DataSize : std::uint8_t {
  kFromId,   // the size code of the ID before it
  kByCrc,    // no ID gave one: the first 128 << n at which its CRC matches
  kGuessed,  // nor that: the largest 128 << n that fits before the next mark
};

// A sector as found on a track: an ID field, a data field, or both.
struct FoundSector {
  bool id_field = false;  // an ID field was read: the ID is its bytes
  std::uint8_t cylinder = 0, head = 0, sector = 0, size_code = 0;
  bool id_crc_ok = false;
  bool data_field = false;  // a data field was read: the rest describe it
  bool deleted = false;     // an F8 mark
  bool data_crc_ok = false;  // false too where the track ends before its CRC
  std::uint8_t data_size_code = 0;  // the data are 128 << data_size_code bytes
  DataSize data_size = DataSize::kFromId;
  std::size_t data_cell = 0;  // the cell the data's first byte starts at
  std::size_t data_read = 0;  // bytes of the data the cells hold: fewer where the track ends first
};

struct FoundTrack {
  bool index_mark = false;
  std::vector<FoundSector> sectors;  // in recorded order
};

// The sectors of one side's packed cells, read as `encoding` (FM `doubled`
// or not; an MFM track is never doubled).
FoundTrack DecodeTrack(std::span<const std::uint8_t> cells, CellEncoding encoding, bool doubled);

// Appends to `out` the `count` data bytes whose cells start at `cell`, as
// far as the cells go (FoundSector::data_read says how far that is).
void ReadTrackBytes(std::span<const std::uint8_t> cells, CellEncoding encoding, bool doubled, std::size_t cell,
                    std::size_t count, std::vector<std::uint8_t>& out);

}  // namespace td0::formats
