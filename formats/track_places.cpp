/*
 * Lays the disk's tracks out on a grid of track indexes by cylinder and side, so that a writer can
 * walk the places in file order, and records as a loss whatever the grid cannot hold.
 */
#include "formats/track_places.h"

#include <algorithm>

namespace td0::formats {

TrackPlaces PlaceTracks(const DiskImage& disk, std::size_t most_cylinders, std::size_t most_places, Losses& losses) {
  TrackPlaces p;
  p.track.assign(std::min<std::size_t>(most_cylinders, 256), {kNoTrack, kNoTrack});
  std::size_t last = 0;
  bool any = false;
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const TrackInfo& track = disk.tracks[t];
    const auto head = static_cast<std::size_t>(track.head());
    if (head > 1 || track.cylinder >= p.track.size()) {
      losses.push_back({Loss::kTrackPlace, t, kWholeTrack, static_cast<std::uint32_t>(head)});
      continue;
    }
    if (p.track[track.cylinder][head] != kNoTrack) {
      losses.push_back({Loss::kTrackRepeated, t});
      continue;
    }
    // Places count two sides a cylinder even on a one-sided disk: cylinder 1 side 0 is 2, so a
    // later track on cylinder 0 side 1, which is 1, is reported as out of order but still placed.
    const std::size_t order = 2 * std::size_t{track.cylinder} + head;
    if (any && order < last) losses.push_back({Loss::kTrackOrder, t});
    last = std::max(last, order);
    any = true;
    p.track[track.cylinder][head] = t;
    p.cylinders = std::max<std::size_t>(p.cylinders, track.cylinder + 1u);
    p.sides = std::max(p.sides, head + 1);
  }
  if (p.cylinders * p.sides > most_places) {
    // Only whole cylinders are kept. sides is at least 1 here, since the product exceeded a limit.
    const std::size_t fit = most_places / p.sides;
    for (std::size_t c = fit; c < p.cylinders; ++c) {
      for (std::size_t h = 0; h < p.sides; ++h) {
        if (p.track[c][h] == kNoTrack) continue;
        losses.push_back({Loss::kTrackPlace, p.track[c][h], kWholeTrack, static_cast<std::uint32_t>(h)});
        p.track[c][h] = kNoTrack;
      }
    }
    p.cylinders = fit;
  }
  p.track.resize(p.cylinders);
  return p;
}

void SortLosses(Losses& losses) {
  std::stable_sort(losses.begin(), losses.end(), [](const LossEntry& a, const LossEntry& b) {
    // A track's key is its index plus one, leaving 0 to the disk.
    return (a.track == kWholeDisk ? 0 : a.track + 1) < (b.track == kWholeDisk ? 0 : b.track + 1);
  });
}

}  // namespace td0::formats
