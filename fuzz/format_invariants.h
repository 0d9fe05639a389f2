// What every format reader's fuzz target holds its reader to, on any bytes:
//
//   failure  its offset within the input, its track (where it names one) a track
//            record the input holds or a place a disk may have, its sector
//            one of at most 256 in a track that is named, and an empty disk
//   model    every loss naming the disk or one of its tracks; every sector
//            with data holding 128 << its size code bytes (size code up to
//            7), every one without data none and marked so (0x10 or 0x20);
//            the sectors' data adding up to the disk's data (DiskImage::data_size)
//   Teledisk the model written as a Teledisk image (but for a track of 255
//            or more sectors, which the format cannot hold) reads back as
//            the same disk: tracks, sectors, IDs, flags and data, but for
//            tracks on cylinder 255, left out as losses (the format reads
//            such a track header as its end)
//   in place read with its vector given over, the same disk; every format
//            written from the disk in place, the bytes written whole
//
// Traps on the first thing that does not hold, so that libFuzzer and the
// corpus replay both stop there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/format.h"
#include "formats/io.h"
#include "formats/loss.h"
#include "formats/teledisk.h"
#include "teledisk/image_writer.h"
#include "teledisk/model.h"
#include "teledisk/records.h"

namespace td0::fuzz {

inline void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// 256 cylinders of two sides: more than any format lists.
inline constexpr std::size_t kMostPlaces = 512;

// Bigger models are read and checked, but not written out: a few of them
// would spend the run.
inline constexpr std::size_t kMostDataRoundTripped = std::size_t{4} << 20;

// The same header rate and sides, comment, tracks and sectors, data included.
inline void RequireSameDisk(const DiskImage& a, const DiskImage& b) {
  const std::size_t count = a.tracks.size();
  Require(b.tracks.size() == count);
  Require(a.header.fields.data_rate == b.header.fields.data_rate && a.header.fields.sides == b.header.fields.sides);
  Require(a.comment.has_value() == b.comment.has_value());
  if (a.comment) Require(a.comment->text == b.comment->text);
  for (std::size_t t = 0; t < count; ++t) {
    const TrackInfo& x = a.tracks[t];
    const TrackInfo& y = b.tracks[t];
    Require(x.cylinder == y.cylinder && x.side == y.side && x.sectors.size() == y.sectors.size());
    for (std::size_t i = 0; i < x.sectors.size(); ++i) {
      const SectorInfo& s = x.sectors[i];
      const SectorInfo& r = y.sectors[i];
      Require(s.id_cylinder == r.id_cylinder && s.id_side == r.id_side && s.id_sector == r.id_sector);
      // A sector read in part is written with a data CRC error.
      const auto flags = static_cast<std::uint8_t>(s.flags | (s.partial ? kFlagCrcError : 0));
      Require(s.size_code == r.size_code && flags == r.flags && s.has_data == r.has_data);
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
    // Every track record takes a byte of the file at least, or is one of
    // the places (cylinder and side) a disk may have.
    Require(f.track == formats::kNoPlace || f.track < std::max<std::size_t>(input.size(), kMostPlaces));
    Require(f.sector == formats::kNoPlace || (f.track != formats::kNoPlace && f.sector < 256));
    Require(r.disk.tracks.empty() && r.disk.data.empty());
    return false;
  }
  const DiskImage& disk = r.disk;
  // A salvage names a place in the input and a track and sector the model has (or the next one).
  if (disk.salvage) {
    const Salvage& s = *disk.salvage;
    Require(s.in_expansion || s.offset <= input.size());
    Require(s.track == Salvage::kNone || s.track <= disk.tracks.size());
    if (s.track != Salvage::kNone && s.track < disk.tracks.size() && s.sector != Salvage::kNone) {
      Require(s.sector <= disk.tracks[s.track].sectors.size() + s.sectors_lost);
    }
  }
  for (const TrackInfo& track : disk.tracks) {
    for (const SectorInfo& s : track.sectors) {
      if (s.partial) Require(disk.salvage.has_value() && s.has_data && s.data_read <= s.data_length);
    }
  }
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
  Require(data_bytes == disk.data_size());
  return true;
}

// Written as Teledisk and read back, the same disk but for the tracks on
// cylinder 255, which are left out as losses; skipped past
// kMostDataRoundTripped of data.
inline void RequireTelediskRoundTrip(const DiskImage& disk) {
  if (disk.data_size() > kMostDataRoundTripped) return;
  const formats::WriteResult written = formats::WriteTeledisk(disk);
  if (!written.ok()) {
    // The one disk the format cannot hold.
    Require(written.error == formats::WriteError::kTrackFull);
    Require(std::any_of(disk.tracks.begin(), disk.tracks.end(),
                        [](const TrackInfo& t) { return t.sectors.size() >= 255; }));
    return;
  }
  DiskImage held = disk;
  std::erase_if(held.tracks, [](const TrackInfo& t) { return t.cylinder == kEndMarker; });
  Require(written.output.losses.size() == disk.tracks.size() - held.tracks.size());
  const bool any_sector =
      std::any_of(held.tracks.begin(), held.tracks.end(), [](const TrackInfo& t) { return !t.sectors.empty(); });
  const DiskImage again = ReadDiskImage(written.output.bytes);
  // An image of no sector is read whole all the same, but does not load.
  Require(any_sector ? again.loads : again.error == LoadError::kNoSectors);
  Require(again.mismatches.empty());
  RequireSameDisk(held, again);
}

// Read again with its vector given over (ReadOptions::bytes_owner, the
// data left where they lie): the same outcome and disk, sector by sector.
inline void RequireSameReadInPlace(std::span<const std::uint8_t> input, const formats::ReadResult& r,
                                   formats::ReadResult (*read)(std::span<const std::uint8_t>,
                                                               const formats::ReadOptions&),
                                   formats::ReadOptions options = {}) {
  std::vector<std::uint8_t> owner(input.begin(), input.end());
  options.bytes_owner = &owner;
  const formats::ReadResult taken = read(owner, options);
  Require(taken.ok() == r.ok() && taken.losses == r.losses && taken.disk.data_size() == r.disk.data_size());
  Require(taken.disk.tracks.size() == r.disk.tracks.size() && taken.disk.salvage.has_value() == r.disk.salvage.has_value());
  for (std::size_t t = 0; t < r.disk.tracks.size(); ++t) {
    const auto& x = r.disk.tracks[t].sectors;
    const auto& y = taken.disk.tracks[t].sectors;
    Require(x.size() == y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      Require(x[i].flags == y[i].flags && x[i].id_sector == y[i].id_sector && x[i].partial == y[i].partial &&
              x[i].data_check == y[i].data_check && x[i].check.computed == y[i].check.computed);
      const auto d = r.disk.Data(x[i]), e = taken.disk.Data(y[i]);
      Require(d.size() == e.size() && std::equal(d.begin(), d.end(), e.begin()));
    }
  }
}

// Every format written with the data left in the disk and HFE's cells made
// as they go (WriteOptions::refer_to_disk), joined: the bytes written whole,
// the same losses; skipped past kMostDataWrittenInPlace of data or
// kMostTracksWrittenInPlace tracks (every format twice over, HFE's cells a
// rotation a track however little it holds).
inline constexpr std::size_t kMostDataWrittenInPlace = std::size_t{512} << 10;
inline constexpr std::size_t kMostTracksWrittenInPlace = 168;
inline void RequireSameWrittenInPlace(const DiskImage& disk) {
  if (disk.data_size() > kMostDataWrittenInPlace || disk.tracks.size() > kMostTracksWrittenInPlace) return;
  for (const formats::Format& format : formats::Formats()) {
    const formats::WriteResult whole = format.write(disk, {});
    formats::WriteOptions refer;
    refer.refer_to_disk = true;
    const formats::WriteResult referred = format.write(disk, refer);
    Require(referred.error == whole.error && referred.output.losses == whole.output.losses);
    const formats::FormatOutput& out = referred.output;
    std::vector<std::uint8_t> joined;
    for (const auto span : out.Pieces()) joined.insert(joined.end(), span.begin(), span.end());
    std::vector<std::uint8_t> piece;
    for (std::size_t i = 0; i < out.piece_count; ++i) {
      out.piece(i, piece);
      joined.insert(joined.end(), piece.begin(), piece.end());
    }
    Require(joined == whole.output.bytes && out.size() == joined.size());
  }
}

}  // namespace td0::fuzz
