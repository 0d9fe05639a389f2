// The model's tracks by place (cylinder and side), for the formats that
// store one track per place in place order: cylinder 0 side 0, cylinder 0
// side 1, cylinder 1 side 0, ...
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "formats/loss.h"
#include "teledisk/model.h"

namespace td0::formats {

inline constexpr std::size_t kNoTrack = static_cast<std::size_t>(-1);

struct TrackPlaces {
  std::size_t cylinders = 0;  // one past the last cylinder placed
  std::size_t sides = 0;      // 1 or 2; 0 with no track placed
  // Each place's track index, or kNoTrack.
  std::vector<std::array<std::size_t, 2>> track;
};

// Places every track of `disk` with a head of 0 or 1 on a cylinder below
// `most_cylinders`, within the first `most_places` places, and adds to
// `losses` each track left out: another head or a place beyond those
// (kTrackPlace, value the head), a second track at one place
// (kTrackRepeated); and each track placed after one at a later place
// (kTrackOrder).
TrackPlaces PlaceTracks(const DiskImage& disk, std::size_t most_cylinders, std::size_t most_places, Losses& losses);

// Sorts losses by track, the disk's first, keeping the order within each.
void SortLosses(Losses& losses);

}  // namespace td0::formats
