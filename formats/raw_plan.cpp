#include "formats/raw_plan.h"

#include <algorithm>
#include <map>
#include <utility>

namespace td0::formats {

namespace {

using IdList = std::vector<std::uint8_t>;

// The tracks holding sectors, by cylinder and head, in image order.
using TrackMap = std::map<std::pair<unsigned, unsigned>, std::vector<const TrackInfo*>>;

// The sorted, distinct IDs of the track's sectors of `size_code`.
IdList IdsOfSize(const TrackInfo& track, std::uint8_t size_code) {
  IdList ids;
  for (const auto& s : track.sectors) {
    if (s.size_code == size_code) ids.push_back(s.id_sector);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The list most of `lists` are, the first of them on a tie; empty lists do not count.
IdList MostCommon(const std::vector<IdList>& lists) {
  std::map<IdList, std::pair<std::size_t, std::size_t>> seen;  // count, first index
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].empty()) continue;
    auto& entry = seen.try_emplace(lists[i], 0, i).first->second;
    ++entry.first;
  }
  const IdList* best = nullptr;
  std::pair<std::size_t, std::size_t> best_entry{0, 0};
  for (const auto& [list, entry] : seen) {
    if (entry.first > best_entry.first || (entry.first == best_entry.first && entry.second < best_entry.second)) {
      best = &list;
      best_entry = entry;
    }
  }
  return best ? *best : IdList{};
}

// Why the track breaks the grid, or nothing when it fits; `irregular` holds
// its place already.
bool Misfits(const TrackInfo& track, const RawGeometry& g, const IdList& want, IrregularTrack& irregular) {
  IdList ids;
  for (const auto& s : track.sectors) {
    if (s.size_code != g.size_code) {
      irregular.misfit = Misfit::kSectorSize;
      irregular.sector = s.id_sector;
      irregular.size_code = s.size_code;
      irregular.expected_size_code = g.size_code;
      return true;
    }
    ids.push_back(s.id_sector);
  }
  std::sort(ids.begin(), ids.end());
  const auto twice = std::adjacent_find(ids.begin(), ids.end());
  if (twice != ids.end()) {
    irregular.misfit = Misfit::kSectorTwice;
    irregular.sector = *twice;
    return true;
  }
  if (ids == want) return false;
  irregular.misfit = ids.size() != want.size() ? Misfit::kSectorCount : Misfit::kSectorIds;
  irregular.ids = std::move(ids);
  irregular.expected_ids = want;
  return true;
}

const SectorInfo* FindSector(const TrackInfo& track, std::uint8_t id, std::uint8_t size_code) {
  for (const auto& s : track.sectors) {
    if (s.id_sector == id && s.size_code == size_code && s.has_data) return &s;
  }
  return nullptr;
}

// Sets plan.irregular and plan.without_data for the places of `g` that
// `own` (the disk's own geometry) has too: the others hold no sector of
// the disk and are left to the fill byte.
void CheckGrid(const TrackMap& tracks, const RawGeometry& own, RawPlan& plan) {
  const RawGeometry& g = plan.geometry;
  const unsigned cylinders = std::min(g.cylinders, own.cylinders);
  for (unsigned cylinder = 0; cylinder < cylinders && !plan.irregular; ++cylinder) {
    for (std::size_t h = 0; h < g.heads.size(); ++h) {
      const unsigned head = g.heads[h];
      if (std::find(own.heads.begin(), own.heads.end(), head) == own.heads.end()) continue;
      const auto found = tracks.find({cylinder, head});
      IrregularTrack irregular;
      irregular.cylinder = cylinder;
      irregular.head = head;
      bool misfits = true;
      if (found == tracks.end()) {
        irregular.misfit = Misfit::kNoSectors;
      } else if (found->second.size() > 1) {
        irregular.misfit = Misfit::kRepeated;
        irregular.appearances = found->second.size();
      } else {
        misfits = Misfits(*found->second.front(), g, g.ids[h], irregular);
      }
      if (misfits) {
        plan.irregular = std::move(irregular);
        break;
      }
      if (plan.without_data) continue;
      for (const auto id : g.ids[h]) {
        if (FindSector(*found->second.front(), id, g.size_code) == nullptr) {
          plan.without_data = GridPlace{cylinder, head, id};
          break;
        }
      }
    }
  }
}

TrackMap TracksOf(const DiskImage& disk) {
  TrackMap tracks;
  for (const auto& track : disk.tracks) {
    if (!track.sectors.empty()) tracks[{track.cylinder, static_cast<unsigned>(track.head())}].push_back(&track);
  }
  return tracks;
}

}  // namespace

RawPlan PlanRawImage(const DiskImage& disk) {
  RawPlan plan;
  RawGeometry& g = plan.geometry;

  // The size most sectors have, the smaller on a tie.
  std::size_t by_size[kFirstNoDataSizeCode] = {};
  TrackMap tracks;
  for (const auto& track : disk.tracks) {
    if (track.sectors.empty()) continue;
    tracks[{track.cylinder, static_cast<unsigned>(track.head())}].push_back(&track);
    g.cylinders = std::max(g.cylinders, track.cylinder + 1u);
    for (const auto& s : track.sectors) {
      if (s.size_code < kFirstNoDataSizeCode) ++by_size[s.size_code];
    }
  }
  if (tracks.empty()) {
    g.cylinders = 0;
    return plan;
  }
  g.size_code = static_cast<std::uint8_t>(std::max_element(std::begin(by_size), std::end(by_size)) - by_size);

  std::map<unsigned, std::vector<IdList>> lists_by_head;
  std::vector<IdList> all_lists;
  for (const auto& [key, list] : tracks) {
    lists_by_head[key.second].push_back(IdsOfSize(*list.front(), g.size_code));
    all_lists.push_back(lists_by_head[key.second].back());
  }
  for (const auto& [head, lists] : lists_by_head) {
    g.heads.push_back(static_cast<std::uint8_t>(head));
    g.ids.push_back(MostCommon(lists));
  }
  // One track length for the whole image.
  const bool one_length = std::all_of(g.ids.begin(), g.ids.end(), [&](const IdList& ids) {
    return !ids.empty() && ids.size() == g.ids.front().size();
  });
  if (!one_length) std::fill(g.ids.begin(), g.ids.end(), MostCommon(all_lists));

  CheckGrid(tracks, g, plan);
  return plan;
}

RawPlan PlanRawImage(const DiskImage& disk, const RawGeometry& geometry, const RawGeometry& own) {
  RawPlan plan;
  plan.geometry = geometry;
  CheckGrid(TracksOf(disk), own, plan);
  return plan;
}

RawImage BuildRawImage(const DiskImage& disk, const RawPlan& plan, std::uint8_t fill,
                       std::vector<DataInsert>* inserts) {
  const RawGeometry& g = plan.geometry;
  RawImage raw;
  if (inserts != nullptr) inserts->clear();
  if (g.image_size() > kMaxRawImageSize) return raw;
  // Data left in the disk take no room here; only fill does.
  if (inserts == nullptr) raw.bytes.reserve(g.image_size());
  const TrackMap tracks = TracksOf(disk);
  std::map<std::pair<unsigned, unsigned>, RawTrackTally> tallies;
  auto tally = [&](unsigned cylinder, unsigned head) -> RawTrackTally& {
    RawTrackTally& t = tallies[{cylinder, head}];
    t.cylinder = cylinder;
    t.head = head;
    return t;
  };
  // The sectors each track gives the image, by the track's place in the disk.
  std::vector<std::size_t> used(disk.tracks.size());
  for (unsigned cylinder = 0; cylinder < g.cylinders; ++cylinder) {
    for (std::size_t h = 0; h < g.heads.size(); ++h) {
      const auto found = tracks.find({cylinder, static_cast<unsigned>(g.heads[h])});
      const TrackInfo* track = found == tracks.end() ? nullptr : found->second.front();
      const std::size_t t = track == nullptr ? 0 : static_cast<std::size_t>(track - disk.tracks.data());
      for (const auto id : g.ids[h]) {
        const SectorInfo* s = track == nullptr ? nullptr : FindSector(*track, id, g.size_code);
        if (s == nullptr) {
          raw.bytes.insert(raw.bytes.end(), g.sector_size(), fill);
          ++raw.filled;
          ++tally(cylinder, g.heads[h]).filled;
          // A sector without data at this place has its place all the same: it is filled, not left out.
          if (track != nullptr && std::any_of(track->sectors.begin(), track->sectors.end(), [&](const SectorInfo& e) {
                return e.id_sector == id && e.size_code == g.size_code;
              })) {
            ++used[t];
          }
        } else {
          const auto data = disk.Data(*s);
          if (inserts != nullptr) {
            inserts->push_back({raw.bytes.size(), data});
          } else {
            raw.bytes.insert(raw.bytes.end(), data.begin(), data.end());
          }
          ++used[t];
        }
      }
    }
  }
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const TrackInfo& track = disk.tracks[t];
    if (track.sectors.size() <= used[t]) continue;
    const std::size_t left = track.sectors.size() - used[t];
    raw.left_out += left;
    tally(track.cylinder, static_cast<unsigned>(track.head())).left_out += left;
  }
  for (const auto& [place, t] : tallies) raw.tallies.push_back(t);
  return raw;
}

}  // namespace td0::formats
