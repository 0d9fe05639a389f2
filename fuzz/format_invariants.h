// What every format reader's fuzz target holds its reader to, on any bytes:
//
//   failure  its offset within the input, its track (where it names one)
//            a track record the input could hold, its sector one of at
//            most 256 in a track that is named, and an empty disk
//   model    every loss naming the disk or one of its tracks; every sector
//            with data holding 128 << its size code bytes (size code up to
//            7), every one without data none and marked so (0x10 or 0x20);
//            the sectors' data adding up to the disk's data
//   Teledisk the model written as a Teledisk image (but for a track of 255
//            or more sectors, which the format cannot hold) reads back as
//            the same disk: tracks, sectors, IDs, flags and data
//
// Traps on the first thing that does not hold, so that libFuzzer and the
// corpus replay both stop there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/io.h"
#include "formats/loss.h"
#include "teledisk/image_writer.h"
#include "teledisk/model.h"
#include "teledisk/records.h"

namespace td0::fuzz {

inline void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// Bigger models are read and checked, but not written out: a few of them
// would spend the run.
inline constexpr std::size_t kMostDataRoundTripped = std::size_t{4} << 20;

// The same header rate and sides, comment, tracks and sectors, data included.
inline void RequireSameDisk(const DiskImage& a, const DiskImage& b) {
  Require(a.tracks.size() == b.tracks.size());
  Require(a.header.fields.data_rate == b.header.fields.data_rate && a.header.fields.sides == b.header.fields.sides);
  Require(a.comment.has_value() == b.comment.has_value());
  if (a.comment) Require(a.comment->lines == b.comment->lines);
  for (std::size_t t = 0; t < a.tracks.size(); ++t) {
    const TrackInfo& x = a.tracks[t];
    const TrackInfo& y = b.tracks[t];
    Require(x.cylinder == y.cylinder && x.side == y.side && x.sectors.size() == y.sectors.size());
    for (std::size_t i = 0; i < x.sectors.size(); ++i) {
      const SectorInfo& s = x.sectors[i];
      const SectorInfo& r = y.sectors[i];
      Require(s.id_cylinder == r.id_cylinder && s.id_side == r.id_side && s.id_sector == r.id_sector);
      Require(s.size_code == r.size_code && s.flags == r.flags && s.has_data == r.has_data);
      const auto d = a.Data(s);
      const auto e = b.Data(r);
      Require(d.size() == e.size() && std::equal(d.begin(), d.end(), e.begin()));
    }
  }
}

// The read's result as the header above says; true when it is a model.
inline bool RequireReadHolds(std::span<const std::uint8_t> input, const formats::ReadResult& r) {
  if (!r.ok()) {
    const formats::ReadFailure& f = *r.failure;
    Require(f.offset <= input.size());
    // Every track record takes at least a byte of the file.
    Require(f.track == formats::kNoPlace || f.track < input.size());
    Require(f.sector == formats::kNoPlace || (f.track != formats::kNoPlace && f.sector < 256));
    Require(r.disk.tracks.empty() && r.disk.data.empty());
    return false;
  }
  const DiskImage& disk = r.disk;
  for (const formats::LossEntry& loss : r.losses) {
    Require(loss.track == formats::kWholeDisk || loss.track < disk.tracks.size());
  }
  std::size_t data_bytes = 0;
  for (const TrackInfo& track : disk.tracks) {
    for (const SectorInfo& s : track.sectors) {
      Require(s.has_data == ((s.flags & kNoDataFlags) == 0));
      if (s.has_data) Require(s.size_code <= 7);
      Require(disk.Data(s).size() == (s.has_data ? std::size_t{128} << s.size_code : 0));
      data_bytes += disk.Data(s).size();
    }
  }
  Require(data_bytes == disk.data.size());
  return true;
}

// Written as Teledisk and read back, the same disk; skipped past
// kMostDataRoundTripped of data.
inline void RequireTelediskRoundTrip(const DiskImage& disk) {
  if (disk.data.size() > kMostDataRoundTripped) return;
  const std::vector<std::uint8_t> td0 = TelediskImageBytes(disk, {});
  if (td0.empty()) {
    // The one disk the format cannot hold.
    Require(std::any_of(disk.tracks.begin(), disk.tracks.end(),
                        [](const TrackInfo& t) { return t.sectors.size() >= 255; }));
    return;
  }
  const DiskImage again = ReadDiskImage(td0);
  // An image of no sector is read whole all the same, but does not load.
  Require(disk.sector_count() == 0 ? again.error == LoadError::kNoSectors : again.loads);
  Require(again.mismatches.empty());
  RequireSameDisk(disk, again);
}

}  // namespace td0::fuzz
