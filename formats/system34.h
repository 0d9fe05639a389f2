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

}  // namespace td0::formats
