/*
 * Turns a disk's sectors into a FAT volume (layout, label, directory tree, each file's cluster
 * chain) and reads a file's bytes on request. ReadFat settles the parameters first, from the boot
 * sector or else from the media byte, then computes where each area starts, and only then lets a
 * Reader work on the partly filled volume. The Reader has to load the table before clusters are
 * counted or followed; its directory walk appends entries to that same volume. Damaged sectors and
 * broken chains are recorded beside the data and reading goes on. ReadFatFile later works from the
 * clusters recorded in an entry.
 */
#include "filesystems/fat.h"

#include <algorithm>
#include <span>

#include "stream/byte_order.h"

namespace td0::fs {

namespace {

constexpr std::uint32_t kEntrySize = 32;
constexpr std::uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrLabel = 0x08,
                       kAttrDirectory = 0x10;
// The label bit is part of this mix, so a long-name part would also pass the label test;
// ListDirectory must check for this value first.
constexpr std::uint8_t kAttrLongName = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrLabel;
constexpr std::uint8_t kEndOfDirectory = 0x00, kDeletedEntry = 0xE5, kStandsForE5 = 0x05;
constexpr std::uint8_t kLastLongPart = 0x40;
// FAT12 clusters below this count; FAT16 from it on.
constexpr std::uint32_t kFirstFat16Count = 4085;

// Zero needs its own test because 0 & (0 - 1) is 0 too. 8 & 7 = 0 passes, 6 & 5 = 4 fails.
constexpr bool PowerOfTwo(unsigned v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

// The standard layouts of DOS 1.x disks, by media byte.
struct MediaLayout {
  // The rows of kMediaLayouts fill these fields by position, so a change of order here must be
  // made there too.
  std::uint8_t media;
  std::uint8_t sectors_per_cluster;
  std::uint16_t root_entries, total_sectors, sectors_per_fat, sectors_per_track, heads;
};
// Each row comes to 40 cylinders, as in 720 = 40 * 9 * 2. For FD, one boot sector, two FATs of 2
// sectors and 112 * 32 / 512 = 7 root sectors put the data area at sector 12, which leaves (720 -
// 12) / 2 = 354 clusters.
constexpr MediaLayout kMediaLayouts[] = {
    {0xFE, 1, 64, 320, 1, 8, 1},   // 160K
    {0xFC, 1, 64, 360, 2, 9, 1},   // 180K
    {0xFF, 2, 112, 640, 1, 8, 2},  // 320K
    {0xFD, 2, 112, 720, 2, 9, 2},  // 360K
};

// Decodes the parameter block and returns it only if all its values are plausible together.
// ReadFat takes an empty result as the cue to try the media byte instead.
std::optional<FatParameters> ParametersOf(std::span<const std::uint8_t> boot) {
  // The fixed fields end at 1B, so 0x20 bytes cover them; the 32-bit sector count behind them has
  // its own length check.
  if (boot.size() < 0x20) return std::nullopt;
  const std::uint8_t* p = boot.data();
  FatParameters f;
  f.bytes_per_sector = GetLe16(p + 0x0B);
  f.sectors_per_cluster = p[0x0D];
  f.reserved_sectors = GetLe16(p + 0x0E);
  f.fats = p[0x10];
  f.root_entries = GetLe16(p + 0x11);
  f.total_sectors = GetLe16(p + 0x13);
  if (f.total_sectors == 0 && boot.size() >= 0x24) f.total_sectors = GetLe32(p + 0x20);
  f.media = p[0x15];
  f.sectors_per_fat = GetLe16(p + 0x16);
  f.sectors_per_track = GetLe16(p + 0x18);
  f.heads = GetLe16(p + 0x1A);
  // The sector the block is in must be of the size it names: logical
  // sectors are the disk's own.
  const bool sound = f.bytes_per_sector == boot.size() && f.bytes_per_sector >= 128 && f.bytes_per_sector <= 4096 &&
                     PowerOfTwo(f.bytes_per_sector) && PowerOfTwo(f.sectors_per_cluster) &&
                     f.reserved_sectors >= 1 && f.fats >= 1 && f.fats <= 2 && f.root_entries >= 1 &&
                     f.total_sectors >= 1 && f.media >= 0xF0 && f.sectors_per_fat >= 1 &&
                     f.sectors_per_track >= 1 && f.sectors_per_track <= 63 && f.heads >= 1 && f.heads <= 2 &&
                     // Cylinders are numbered in a byte.
                     f.total_sectors <= 256u * f.sectors_per_track * f.heads;
  // Later code leans on these limits without testing again: sectors per cluster, sectors per track
  // and heads are used as divisors, and a block of at least 128 bytes covers the OEM name ReadFat
  // copies. The cap on total sectors keeps cylinder numbers at 255 or below.
  if (!sound) return std::nullopt;
  return f;
}

// A DOS 1.x disk: the FAT's first bytes are a standard media byte and FF FF,
// and the boot track has that layout's sectors of 512 bytes.
std::optional<FatParameters> MediaByteParameters(const SectorView& view, std::uint8_t first_id) {
  // These disks have a single reserved sector, so the FAT starts in the sector right after the
  // boot sector.
  const FoundSector fat = view.Find({0, 0, static_cast<std::uint8_t>(first_id + 1)});
  if (fat.data.size() != 512 || fat.data[1] != 0xFF || fat.data[2] != 0xFF) return std::nullopt;
  for (const MediaLayout& m : kMediaLayouts) {
    if (m.media != fat.data[0]) continue;
    const std::vector<std::uint8_t> ids = view.Ids(0, 0);
    // A media byte alone is weak evidence, so the boot track's sector count and the number of
    // heads must agree with the row. Each media byte occurs once in the table, so a mismatch ends
    // the search.
    if (ids.size() != m.sectors_per_track || (m.heads == 2) != (view.Heads() == 2)) return std::nullopt;
    FatParameters f;
    f.bytes_per_sector = 512;
    f.sectors_per_cluster = m.sectors_per_cluster;
    f.reserved_sectors = 1;
    f.fats = 2;
    f.root_entries = m.root_entries;
    f.total_sectors = m.total_sectors;
    f.media = m.media;
    f.sectors_per_fat = m.sectors_per_fat;
    f.sectors_per_track = m.sectors_per_track;
    f.heads = m.heads;
    // Tells ReadFat that the boot sector has no parameter block, so no OEM name or label is taken
    // from it.
    f.from_media_byte = true;
    return f;
  }
  return std::nullopt;
}

// Cuts trailing spaces and zero bytes but keeps inner ones. A field of nothing but padding gives
// an empty string, which is how ListDirectory sees that a name has no extension.
std::string Trimmed(const std::uint8_t* p, std::size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return std::string(p, p + n);
}

// Puts the high bits in the lead byte and six bits in each byte after it: E9 becomes C3 A9. Utf8Of
// has replaced lone surrogates before calling, so none is encoded here.
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 up to its first zero, as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // Each half carries ten bits: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hex.
      // The extra step of i keeps the low half from being read again as unpaired.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Rotates the 8-bit sum right by one, then adds the next name byte, dropping any carry. A sum of
// 03 followed by byte 41 gives 80 + 01 + 41 = C2 in hex.
std::uint8_t NameChecksum(const std::uint8_t* name) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

// Changes ASCII letters only and does not depend on the locale; bytes from 80 up stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The long name being gathered from its parts, last part first.
struct LongName {
  // Sized when the last part arrives, 13 units for each part.
  std::vector<std::uint16_t> units;
  std::uint8_t checksum = 0;
  int expected = 0;  // the part number due next; 0: none being gathered
  // True once part 1 has been stored; any further part clears it again.
  bool whole = false;

  void Reset() { *this = LongName(); }
  // Takes one 32-byte part. Parts must come as n, n-1, ... 1 with one checksum; a gap, a repeat or
  // a foreign part drops the whole name, and the entry then keeps its short name.
  void Add(const std::uint8_t* p) {
    const int number = p[0] & 0x1F;
    if ((p[0] & kLastLongPart) != 0) {
      Reset();
      // The part number is at most 31, so this is at most 403 units. The order check below makes
      // sure each slot is written before the name counts as whole.
      units.assign(std::size_t(number) * 13, 0xFFFF);
      checksum = p[13];
      expected = number;
    }
    if (number == 0 || number != expected || p[13] != checksum) {
      Reset();
      return;
    }
    static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Part numbers start at 1, so part 2 fills units 13 to 25.
    for (std::size_t i = 0; i < 13; ++i) units[(number - 1u) * 13 + i] = GetLe16(p + kOffsets[i]);
    --expected;
    whole = expected == 0;
  }
};

// Fills in the volume it is given. The parameters, area starts, cluster count and FAT width must
// be set beforehand, and ReadTable must run before Next, Chain or Walk. View and volume are held
// by reference, so both must outlive the Reader and the volume must not be moved while it works.
class Reader {
 public:
  Reader(const SectorView& view, FatVolume& volume) : view_(view), v_(volume) {}

  // Loads the FAT into table_ sector by sector, so one copy can fill in for another at a single
  // bad spot. With 354 clusters of 12 bits, 356 entries need 534 bytes, which is 2 sectors of 512.
  void ReadTable() {
    const FatParameters& f = v_.parameters;
    // Only the sectors that hold the clusters' entries are read.
    const std::size_t needed = ((std::size_t{v_.clusters} + 2) * v_.fat_bits + 7) / 8;
    const std::uint32_t sectors = static_cast<std::uint32_t>(
        std::min<std::size_t>(f.sectors_per_fat, (needed + f.bytes_per_sector - 1) / f.bytes_per_sector));
    table_.assign(std::size_t{sectors} * f.bytes_per_sector, 0);
    std::vector<std::uint8_t> sector(f.bytes_per_sector);
    for (std::uint32_t i = 0; i < sectors; ++i) {
      // A damaged sector of the first FAT is taken from the next copy that is sound.
      SectorProblems first;
      const SectorState state = view_.Read(FatSectorPlace(v_, v_.first_fat_sector + i), sector, first);
      bool sound = state == SectorState::kGood;
      for (unsigned copy = 1; !sound && copy < f.fats; ++copy) {
        SectorProblems other;
        // A separate buffer, so that a failed copy does not overwrite what was read from the first
        // FAT.
        std::vector<std::uint8_t> spare(f.bytes_per_sector);
        const std::uint32_t at = v_.first_fat_sector + copy * std::uint32_t{f.sectors_per_fat} + i;
        if (view_.Read(FatSectorPlace(v_, at), spare, other) == SectorState::kGood) {
          sector = spare;
          sound = true;
        }
      }
      // The first FAT's problems are reported only if no copy could replace the sector; those of
      // the other copies are dropped.
      if (!sound) v_.damaged.insert(v_.damaged.end(), first.begin(), first.end());
      std::copy(sector.begin(), sector.end(), table_.begin() + static_cast<std::ptrdiff_t>(i) * f.bytes_per_sector);
    }
  }

  // Gives the FAT entry of a cluster. One that lies past the loaded table reads as 0, which Chain
  // reports as a free cluster.
  std::uint32_t Next(std::uint32_t cluster) const {
    if (v_.fat_bits == 16) {
      const std::size_t at = std::size_t{cluster} * 2;
      return at + 1 < table_.size() ? GetLe16(table_.data() + at) : 0;
    }
    // Entries of 12 bits start every one and a half bytes. Cluster 5 starts at byte 5 + 2 = 7 and,
    // being odd, takes the upper 12 bits of the pair; cluster 4 at byte 6 takes the lower 12.
    const std::size_t at = std::size_t{cluster} + cluster / 2;
    if (at + 1 >= table_.size()) return 0;
    const std::uint16_t pair = GetLe16(table_.data() + at);
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFFu;
  }

  std::uint32_t EndMark() const { return v_.fat_bits == 16 ? 0xFFF8 : 0xFF8; }
  std::uint32_t BadMark() const { return v_.fat_bits == 16 ? 0xFFF7 : 0xFF7; }
  // Cluster numbers start at 2, so the last one is clusters + 1. The volume's limits keep that
  // below the bad and end marks, so a mark is never taken for a cluster.
  bool InRange(std::uint32_t c) const { return c >= 2 && c <= v_.clusters + 1; }

  // The chain from `first`: `needed` clusters (a file), or up to its end
  // mark (needed 0, a directory). Never longer than the volume's clusters.
  std::vector<std::uint32_t> Chain(std::uint32_t first, std::size_t needed, bool until_end,
                                   std::optional<ChainBreak>& broken) const {
    std::vector<std::uint32_t> chain;
    // Indexed by cluster number directly, hence the two extra slots. Each pass marks a new cluster
    // or returns, so the loop ends on a cyclic chain too.
    std::vector<bool> seen(std::size_t{v_.clusters} + 2, false);
    std::uint32_t c = first;
    for (std::size_t i = 0;; ++i) {
      if (!InRange(c)) {
        const std::uint32_t from = i == 0 ? 0 : chain.back();
        ChainFault fault = ChainFault::kOutOfRange;
        // Later tests override earlier ones. A bad first cluster number stays kOutOfRange whatever
        // its value, as it comes from the directory entry and not from the FAT.
        if (i != 0 && c == 0) fault = ChainFault::kFree;
        if (i != 0 && c == BadMark()) fault = ChainFault::kBad;
        if (i != 0 && c >= EndMark()) fault = ChainFault::kShort;
        // The end mark is the proper end for a directory, but for a file it means the chain
        // stopped before its size was covered.
        if (i == 0 || !until_end || fault != ChainFault::kShort) {
          broken = ChainBreak{fault, i == 0 ? 0 : i - 1, from, c};
        }
        return chain;
      }
      if (seen[c]) {
        broken = ChainBreak{ChainFault::kLoop, i - 1, chain.back(), c};
        return chain;
      }
      seen[c] = true;
      chain.push_back(c);
      // Stops as soon as the size is covered, without looking at the last cluster's FAT entry; a
      // chain that runs on past the file's size is not reported.
      if (!until_end && chain.size() == needed) return chain;
      c = Next(c);
    }
  }

  std::uint32_t ClusterBytes() const {
    return std::uint32_t{v_.parameters.sectors_per_cluster} * v_.parameters.bytes_per_sector;
  }

  // The logical sectors of the clusters.
  std::vector<std::uint32_t> SectorsOf(const std::vector<std::uint32_t>& clusters, std::size_t bytes) const {
    std::vector<std::uint32_t> sectors;
    // Leaves out the sectors behind the file's last byte: 1100 bytes in two clusters of 1024 give
    // 3 sectors, not 4, so damage in the unused one is not counted against the file.
    const std::size_t most = (bytes + v_.parameters.bytes_per_sector - 1) / v_.parameters.bytes_per_sector;
    for (const std::uint32_t c : clusters) {
      for (std::uint32_t s = 0; s < v_.parameters.sectors_per_cluster && sectors.size() < most; ++s) {
        sectors.push_back(v_.first_data_sector + (c - 2) * std::uint32_t{v_.parameters.sectors_per_cluster} + s);
      }
    }
    return sectors;
  }

  // Each logical sector's state is looked up once: many entries may share
  // a chain.
  void CheckSectors(const std::vector<std::uint32_t>& sectors, SectorProblems& damaged) {
    // Set up on first use. The cache saves only the lookup: a bad sector shared by several entries
    // is still listed for each of them.
    if (states_.empty()) states_.assign(v_.parameters.total_sectors, kUnknown);
    for (const std::uint32_t s : sectors) {
      const SectorPlace place = FatSectorPlace(v_, s);
      std::uint8_t known = s < states_.size() ? states_[s] : kUnknown;
      if (known == kUnknown) {
        const FoundSector found = view_.Find(place);
        SectorState state = found.state;
        // A sector can be sound and still hold fewer bytes than the volume's sector size; it
        // counts as short.
        if (state == SectorState::kGood && found.data.size() < v_.parameters.bytes_per_sector) {
          state = SectorState::kShort;
        }
        known = static_cast<std::uint8_t>(state);
        if (s < states_.size()) states_[s] = known;
      }
      const auto state = static_cast<SectorState>(known);
      if (state != SectorState::kGood) damaged.push_back({place, state});
    }
  }

  std::vector<std::uint8_t> ReadSectors(const std::vector<std::uint32_t>& sectors, SectorProblems& problems) const {
    const std::size_t size = v_.parameters.bytes_per_sector;
    std::vector<std::uint8_t> bytes(sectors.size() * size);
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      view_.Read(FatSectorPlace(v_, sectors[i]), std::span<std::uint8_t>(bytes).subspan(i * size, size), problems);
    }
    return bytes;
  }

  // Lists the directory held in `bytes` under `prefix`, walking its
  // subdirectories.
  void ListDirectory(const std::vector<std::uint8_t>& bytes, const std::string& prefix, std::size_t depth,
                     bool root) {
    LongName long_name;
    for (std::size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
      const std::uint8_t* p = bytes.data() + at;
      // The first unused entry ends the listing, so whatever follows it in the cluster is not
      // looked at.
      if (p[0] == kEndOfDirectory) return;
      // Must come before the long-name test, because deleted parts keep their attributes and would
      // otherwise reach Add.
      if (p[0] == kDeletedEntry) {
        long_name.Reset();
        continue;
      }
      if ((p[11] & 0x3F) == kAttrLongName) {
        long_name.Add(p);
        continue;
      }
      // Taken and cleared before anything else, so a long name can belong only to the entry right
      // behind its parts.
      const LongName gathered = long_name;
      long_name.Reset();
      if ((p[11] & kAttrLabel) != 0) {
        if (root && v_.label.empty()) v_.label = Trimmed(p, 11);
        continue;
      }
      // A directory's entries for itself and its parent.
      if (p[0] == '.') continue;
      std::uint8_t name[11];
      std::copy(p, p + 11, name);
      if (name[0] == kStandsForE5) name[0] = kDeletedEntry;
      std::string base = Trimmed(name, 8), extension = Trimmed(name + 8, 3);
      if ((p[12] & 0x08) != 0) std::transform(base.begin(), base.end(), base.begin(), Lower);
      if ((p[12] & 0x10) != 0) std::transform(extension.begin(), extension.end(), extension.begin(), Lower);
      FatEntry e;
      e.short_name = extension.empty() ? base : base + "." + extension;
      // The checksum covers the name bytes as stored, before 05 is turned into E5. If it does not
      // match, the parts belong to another entry and are ignored.
      if (gathered.whole && gathered.checksum == NameChecksum(p)) e.long_name = Utf8Of(gathered.units);
      e.attributes = p[11];
      e.directory = (p[11] & kAttrDirectory) != 0;
      const std::uint16_t time = GetLe16(p + 22), date = GetLe16(p + 24);
      // Seconds are stored in steps of two: time 6C3D splits into 13, 33 and 29, which is
      // 13:33:58.
      e.modified = {1980 + (date >> 9), date >> 5 & 0x0F, date & 0x1F, time >> 11, time >> 5 & 0x3F, (time & 0x1F) * 2};
      e.first_cluster = GetLe16(p + 26);
      e.size = e.directory ? 0 : GetLe32(p + 28);
      e.depth = depth;
      e.path = prefix + (e.long_name.empty() ? e.short_name : e.long_name);
      if (!e.directory) {
        // Rounds up to whole clusters: 1025 bytes in clusters of 1024 need 2. An empty file needs
        // none, so its first cluster is not checked.
        const std::size_t needed = (std::size_t{e.size} + ClusterBytes() - 1) / ClusterBytes();
        if (needed != 0) e.clusters = Chain(e.first_cluster, needed, false, e.broken);
        CheckSectors(SectorsOf(e.clusters, e.size), e.damaged);
        v_.entries.push_back(std::move(e));
        continue;
      }
      e.clusters = Chain(e.first_cluster, 0, true, e.broken);
      // A directory whose clusters were walked already (its own ancestor,
      // say) is not walked again: every walk ends.
      e.repeats = std::any_of(e.clusters.begin(), e.clusters.end(),
                              [&](std::uint32_t c) { return walked_[c]; });
      // An entry at depth 30 is still walked, one at depth 31 is only listed, which bounds the
      // recursion.
      e.too_deep = depth + 1 >= kFatMostDepth;
      const std::size_t index = v_.entries.size();
      const std::string path = e.path + "/";
      const bool walk = !e.repeats && !e.too_deep;
      if (walk) {
        // Marked before going down, so that a subdirectory pointing back here is seen as a repeat.
        for (const std::uint32_t c : e.clusters) walked_[c] = true;
      }
      const std::vector<std::uint32_t> sectors = SectorsOf(e.clusters, e.clusters.size() * std::size_t{ClusterBytes()});
      // Pushed before its contents, the order FindFatEntry relies on. The path, the sectors and
      // the walk decision were worked out above because e is moved from here.
      v_.entries.push_back(std::move(e));
      if (!walk) continue;
      SectorProblems damaged;
      const std::vector<std::uint8_t> contents = ReadSectors(sectors, damaged);
      // Reached by index, not by a kept reference, since the list can reallocate as the walk adds
      // entries.
      v_.entries[index].damaged = damaged;
      ListDirectory(contents, path, depth + 1, false);
    }
  }

  // Starts from the root directory, which lies in a fixed run of sectors outside the clusters and
  // so has no chain. Its damaged sectors go to the volume, as no entry stands for it.
  void Walk() {
    walked_.assign(std::size_t{v_.clusters} + 2, false);
    const FatParameters& f = v_.parameters;
    std::vector<std::uint32_t> root;
    const std::uint32_t root_sectors =
        (std::uint32_t{f.root_entries} * kEntrySize + f.bytes_per_sector - 1) / f.bytes_per_sector;
    for (std::uint32_t s = 0; s < root_sectors; ++s) root.push_back(v_.first_root_sector + s);
    const std::vector<std::uint8_t> bytes = ReadSectors(root, v_.damaged);
    ListDirectory(bytes, "", 0, true);
  }

 private:
  const SectorView& view_;
  FatVolume& v_;
  std::vector<std::uint8_t> table_;
  std::vector<bool> walked_;  // clusters of directories walked
  static constexpr std::uint8_t kUnknown = 0xFF;
  std::vector<std::uint8_t> states_;  // by logical sector: a SectorState, or kUnknown
};

}  // namespace

// Sectors run through a track, then the other head, then the next cylinder. With 9 sectors, 2
// heads and first ID 1, sector 12 is cylinder 0, head 1, ID 4. Sectors per track and heads must
// not be zero.
SectorPlace FatSectorPlace(const FatVolume& volume, std::uint32_t sector) {
  const FatParameters& f = volume.parameters;
  const std::uint32_t per_cylinder = std::uint32_t{f.sectors_per_track} * f.heads;
  // Capped so that the cast to a byte cannot wrap round to a low cylinder.
  const std::uint32_t cylinder = std::min<std::uint32_t>(sector / per_cylinder, 0xFF);
  return {static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(sector / f.sectors_per_track % f.heads),
          static_cast<std::uint8_t>(f.first_id + sector % f.sectors_per_track)};
}

FatRead ReadFat(const SectorView& view) {
  FatRead result;
  const std::vector<std::uint8_t> ids = view.Ids(0, 0);
  if (ids.empty()) return result;
  const std::uint8_t first_id = *std::min_element(ids.begin(), ids.end());
  const FoundSector boot = view.Find({0, 0, first_id});
  if (boot.data.empty()) return result;
  // From here on a return without a volume means the boot sector had data but no usable layout.
  // The value also stays on success, so callers must look at the volume first.
  result.miss = FatMiss::kNoParameters;
  std::optional<FatParameters> parameters = ParametersOf(boot.data);
  if (!parameters) parameters = MediaByteParameters(view, first_id);
  if (!parameters) return result;
  parameters->first_id = first_id;
  FatVolume v;
  v.parameters = *parameters;
  const FatParameters& f = v.parameters;
  if (boot.state != SectorState::kGood) v.damaged.push_back({{0, 0, first_id}, boot.state});
  if (!f.from_media_byte) {
    std::copy(boot.data.begin() + 3, boot.data.begin() + 11, v.oem.begin());
    // The label occupies 2B to 35, hence the length of at least 0x36.
    if (boot.data.size() >= 0x36 && boot.data[0x26] == 0x29) v.label = Trimmed(boot.data.data() + 0x2B, 11);
  }
  v.first_fat_sector = f.reserved_sectors;
  v.first_root_sector = v.first_fat_sector + std::uint32_t{f.fats} * f.sectors_per_fat;
  v.first_data_sector =
      v.first_root_sector + (std::uint32_t{f.root_entries} * kEntrySize + f.bytes_per_sector - 1) / f.bytes_per_sector;
  // Must come before the subtraction below, which is unsigned and would wrap round.
  if (v.first_data_sector >= f.total_sectors) return result;
  v.clusters = (f.total_sectors - v.first_data_sector) / f.sectors_per_cluster;
  // The width follows from the count the layout gives, before it is cut to the FAT's room; the cut
  // must not change how entries are read.
  v.fat_bits = v.clusters < kFirstFat16Count ? 12 : 16;
  // The FAT holds entries for no more clusters than its sectors have room for.
  const std::uint64_t room = std::uint64_t{f.sectors_per_fat} * f.bytes_per_sector * 8 / v.fat_bits;
  if (room < 3) return result;
  // The first two FAT entries belong to no cluster. Two sectors of 512 bytes hold 682 entries of
  // 12 bits, enough for 680 clusters.
  v.clusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(v.clusters, room - 2));
  std::string boot_label = v.label;
  // Emptied so that the walk can take the root's label entry; the boot sector's label comes back
  // only if the root has none.
  v.label.clear();
  Reader reader(view, v);
  reader.ReadTable();
  for (std::uint32_t c = 2; c <= v.clusters + 1; ++c) v.free_clusters += reader.Next(c) == 0;
  reader.Walk();
  if (v.label.empty()) v.label = boot_label;
  // Moved only after the Reader's last use, as the Reader and f refer to v.
  result.volume = std::move(v);
  return result;
}

// Copies sector by sector into a buffer already filled with zeros, so what a broken chain does not
// reach stays zero. The entry must come from this same volume, whose area starts turn its clusters
// into sectors.
std::vector<std::uint8_t> ReadFatFile(const SectorView& view, const FatVolume& volume, const FatEntry& entry,
                                      SectorProblems& problems) {
  const FatParameters& f = volume.parameters;
  const std::size_t cluster_bytes = std::size_t{f.sectors_per_cluster} * f.bytes_per_sector;
  // No file is larger than the data area: a size past it is cut to it.
  std::vector<std::uint8_t> bytes(std::min<std::size_t>(entry.size, std::size_t{volume.clusters} * cluster_bytes), 0);
  std::vector<std::uint8_t> sector(f.bytes_per_sector);
  for (std::size_t i = 0; i < entry.clusters.size(); ++i) {
    for (std::uint32_t s = 0; s < f.sectors_per_cluster; ++s) {
      const std::size_t at = i * cluster_bytes + std::size_t{s} * f.bytes_per_sector;
      // The last cluster may have sectors past the file's end; these are not read and cannot add
      // problems.
      if (at >= bytes.size()) return bytes;
      const std::uint32_t logical =
          volume.first_data_sector + (entry.clusters[i] - 2) * std::uint32_t{f.sectors_per_cluster} + s;
      view.Read(FatSectorPlace(volume, logical), sector, problems);
      // The last sector is cut to what is left: for 1000 bytes, 512 are copied, then 488.
      std::copy_n(sector.begin(), std::min(sector.size(), bytes.size() - at), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  return bytes;
}

}  // namespace td0::fs
