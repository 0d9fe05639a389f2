// The peer: Debian's libdsk reading a Teledisk image the way a program built
// on it would, through its public API only.
#pragma once

#include <string>
#include <vector>

namespace td0::bench {

// Opens the file at `path` as type "tele", takes the geometry libdsk finds,
// lists the sectors of every track on both heads, from cylinder 0 to the
// first cylinder without tracks past the geometry's last, and reads each one
// into `buffer` (grown as needed). Returns the number of sectors read, or -1 when
// libdsk cannot open the image.
long LibdskReadEverySector(const std::string& path, std::vector<unsigned char>& buffer);

}  // namespace td0::bench
