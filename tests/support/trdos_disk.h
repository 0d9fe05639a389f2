// TR-DOS disks for the tests, made byte by byte from the layout (offsets
// written out here, not taken from formats/): a TRD holding files from
// track 1 on with its catalogue and system sector, and the SCL of the
// same files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace td0::test {

struct TrdosFile {
  std::string name;  // up to 8 bytes, padded with spaces; "\x01..." for a deleted file
  std::uint8_t type = 'C';
  std::uint16_t start = 0, length = 0;
  std::vector<std::uint8_t> data;  // whole sectors of it
  std::uint8_t sectors() const noexcept { return static_cast<std::uint8_t>((data.size() + 255) / 256); }
};

// Files of every type: BASIC, code, data, a stream, and a type TR-DOS
// has no letter for; each its own bytes, the last sector in part.
std::vector<TrdosFile> EveryTypeFiles();

// The TRD of a disk of `disk_type` (0x16..0x19) holding `files` one after
// another from track 1 sector 1, its catalogue entries and system sector
// filled in, the label `label`; every other byte 0.
std::vector<std::uint8_t> TrdosImage(const std::vector<TrdosFile>& files, std::uint8_t disk_type = 0x16,
                                     const std::string& label = "td0test ");

// The SCL of `files`, its sum right.
std::vector<std::uint8_t> SclImage(const std::vector<TrdosFile>& files);

}  // namespace td0::test
