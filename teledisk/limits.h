// The bounds every reader of disk images keeps, in one place: the plug-in's
// load, the model of a whole image, the other formats' readers and the td0
// tool all refuse or stop past these, so that memory and time stay bounded
// whatever the input. Real floppies stay far inside every one of them.
#pragma once

#include <cstddef>

namespace td0 {

// The largest "DISK" blob a load builds, and the most sector data a model
// of a disk keeps. Real disks give a few MiB at most, but a crafted image
// can call for 16 KiB of sector data with an 11-byte sector, so without a
// bound a small file could demand gigabytes.
inline constexpr std::size_t kMaxDiskBlobSize = std::size_t{64} << 20;

// The most the body of a compressed image expands to, with either coding.
// Teledisk saved floppies: a 2.88 MB disk with all its headers stays under
// 3.2 MB. Without a bound a crafted body could expand 48-fold with
// LZSS-Huffman (a 60-byte match coded in 10 bits) and over 1300-fold with LZW
// (4096 codes each a byte longer than the last), so a body the host hands
// over whole could ask for far more memory than any disk needs.
inline constexpr std::size_t kMaxExpandedSize = std::size_t{16} << 20;

// The most tracks a model of a disk holds (the plug-in's load has no such
// cap: a track without sectors adds nothing to its blob). Real disks have at
// most a few hundred (256 cylinders of 2 sides are 512); the formats whose
// files place tracks by cylinder and side (DSK, HFE, raw) cannot exceed 510.
// A Teledisk or ImageDisk file can hold any number of empty tracks, a few
// bytes each, and each would cost the model some 80 bytes: the tracks past
// this are damage, and those before it are kept.
inline constexpr std::size_t kMaxTracks = 1024;

// The largest file td0 reads as an image: more than any reader accepts of a
// disk (64 MiB of sector data, their headers, a comment) with room for bytes
// after the disk. A file, pipe or device that goes on past this is refused
// without being read further.
inline constexpr std::size_t kMaxImageFileSize = std::size_t{96} << 20;

}  // namespace td0
