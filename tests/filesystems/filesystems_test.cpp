// The filesystems over disk models read from raw images made field by field
// (tests/support/filesystem_images.h): TR-DOS catalogues and files of every
// type, FAT12 directories, long names, fragmented and broken chains, DOS
// 1.x disks, damaged sectors named on the file they belong to, names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filesystems/fat.h"
#include "filesystems/names.h"
#include "filesystems/probe.h"
#include "filesystems/sectors.h"
#include "filesystems/trdos.h"
#include "formats/format.h"
#include "teledisk/records.h"
#include "tests/support/filesystem_images.h"

namespace td0::fs {
namespace {

using test::Bytes;

// Uses EXPECT because an ASSERT cannot return from a function with a result. After a failed read
// the test goes on with whatever disk came back.
DiskImage ReadRaw(const Bytes& bytes) {
  const formats::ReadResult r = formats::FormatOf(formats::FormatId::kRaw).read(bytes, {});
  EXPECT_TRUE(r.ok());
  return r.disk;
}

// Points into the disk's own sector list, so a change through the pointer damages the image
// itself. Removing a sector from the same track may move the others and make the pointer stale.
// The tests dereference the result unchecked, so the place must exist.
SectorInfo* SectorAt(DiskImage& disk, SectorPlace place) {
  for (TrackInfo& t : disk.tracks) {
    if (t.cylinder != place.cylinder || t.head() != place.head) continue;
    for (SectorInfo& s : t.sectors) {
      if (s.id_sector == place.id) return &s;
    }
  }
  return nullptr;
}

// Takes the sector out of the track altogether, which a reader has to report as missing, unlike a
// sector that is present with a flag set.
void RemoveSector(DiskImage& disk, SectorPlace place) {
  for (TrackInfo& t : disk.tracks) {
    if (t.cylinder != place.cylinder || t.head() != place.head) continue;
    std::erase_if(t.sectors, [&](const SectorInfo& s) { return s.id_sector == place.id; });
  }
}

// --- TR-DOS

std::vector<test::TrdosFileSpec> EveryType() {
  // The order matters: other tests refer to these files by index. The two files named hello, at 0
  // and 5, differ in type so that a lookup without a type finds both, and the deleted file at 4
  // still takes up its sector and catalogue entry.
  return {
      {"hello", 'B', 40, test::Ramp(300, 1), std::uint16_t{10}, false},
      {"screen", 'C', 16384, test::Ramp(6912, 3), std::nullopt, false},
      {"table", 'D', 0, test::Ramp(77, 5), std::nullopt, false},
      {"log", '#', 0, test::Ramp(200, 9), std::nullopt, false},
      {"gone", 'C', 32768, test::Ramp(10, 11), std::nullopt, true},
      {"hello", 'C', 30000, test::Ramp(20, 13), std::nullopt, false},
  };
}

TEST(Trdos, ListsTheCatalogueAndTheSystemSector) {
  const auto files = EveryType();
  const DiskImage disk = ReadRaw(test::TrdosDisk(files, "MYLABEL"));
  const SectorView view(disk);
  const Filesystem found = ReadFilesystem(view);
  // Stops here on another kind, since the next line dereferences the TR-DOS result.
  ASSERT_EQ(found.kind, FilesystemKind::kTrdos);
  const TrdosDisk& t = *found.trdos;
  // The seven-letter label comes back padded with a space to eight characters.
  EXPECT_EQ(std::string(t.label.begin(), t.label.end()), "MYLABEL ");
  EXPECT_EQ(t.disk_type, 0x16);
  EXPECT_EQ(t.sides, 2u);
  EXPECT_EQ(t.cylinders, 80u);
  // The count of files includes the deleted one, which is counted again by itself below.
  EXPECT_EQ(t.file_count, 6);
  EXPECT_EQ(t.deleted_count, 1);
  EXPECT_TRUE(t.damaged.empty());
  ASSERT_EQ(t.files.size(), files.size());
  // 300 + 4 bytes of auto-start: 2 sectors; then 27, 1, 1, 1, 1 from track 1 sector 0.
  struct Want {
    const char* name;
    std::uint8_t sectors, first_sector, first_track;
    std::size_t size;
  };
  // With 16 sectors a track, screen.C starts at track 1 sector 2 and takes 6912 / 256 = 27
  // sectors, so table.D follows at 2 + 27 = 29, which is track 2 sector 13. The stream file has
  // 200 bytes but is listed as 256, its whole sector. Deletion shows as the byte 1 in place of the
  // name's first letter.
  const Want want[] = {{"hello.B", 2, 0, 1, 300}, {"screen.C", 27, 2, 1, 6912}, {"table.D", 1, 13, 2, 77},
                       {"log.#", 1, 14, 2, 256},  {"\x01one.C", 1, 15, 2, 10},   {"hello.C", 1, 0, 3, 20}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    const TrdosFile& f = t.files[i];
    EXPECT_EQ(TrdosNameWithType(f), want[i].name);
    EXPECT_EQ(f.sectors, want[i].sectors);
    EXPECT_EQ(f.first_sector, want[i].first_sector);
    EXPECT_EQ(f.first_track, want[i].first_track);
    EXPECT_EQ(f.size, want[i].size);
    EXPECT_EQ(f.start, files[i].start);
    EXPECT_EQ(f.deleted, files[i].deleted);
    EXPECT_TRUE(f.damaged.empty());
  }
  EXPECT_EQ(t.files[0].autostart, std::optional<std::uint16_t>(10));
  EXPECT_FALSE(t.files[1].autostart);
}

TEST(Trdos, GetsEachTypesBytes) {
  const auto files = EveryType();
  const Bytes raw = test::TrdosDisk(files);
  const DiskImage disk = ReadRaw(raw);
  const SectorView view(disk);
  const TrdosDisk t = *ReadTrdos(view).disk;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Fresh for each file, so a problem found in one cannot be taken for another's.
    SectorProblems problems;
    const Bytes got = ReadTrdosFile(view, t, t.files[i], problems);
    // B, C and D as long as their length; a stream file as its whole sectors.
    const std::size_t at = test::TrdosFileOffset(files, i);
    // The expected bytes come from the raw image, not from the file's source data, so the 56 bytes
    // after the stream file's 200 are compared as well.
    const Bytes want(raw.begin() + static_cast<std::ptrdiff_t>(at),
                     raw.begin() + static_cast<std::ptrdiff_t>(at + t.files[i].size));
    EXPECT_EQ(got, want) << TrdosNameWithType(t.files[i]);
    EXPECT_TRUE(problems.empty());
  }
}

TEST(Trdos, DamagedSectorsAreNamedOnTheirFileAndCatalogue) {
  const auto files = EveryType();
  DiskImage disk = ReadRaw(test::TrdosDisk(files));
  // screen.C starts at logical track 1 sector 2: cylinder 0 head 1, ID 3.
  SectorAt(disk, {0, 1, 3})->flags |= kFlagCrcError;
  // The flags are added with OR, so those the sector already has stay. IDs count from 1 and
  // logical sectors from 0: IDs 3, 4 and 5 are the first three sectors of screen.C, each with a
  // different kind of damage.
  SectorAt(disk, {0, 1, 4})->flags |= kFlagDeleted;
  RemoveSector(disk, {0, 1, 5});
  // The catalogue's first sector, read with a CRC error: read as it is.
  SectorAt(disk, {0, 0, 1})->flags |= kFlagCrcError;
  // The view is made only after the last change, so no sector moves or disappears underneath it.
  const SectorView view(disk);
  const TrdosDisk t = *ReadTrdos(view).disk;
  ASSERT_EQ(t.files.size(), files.size());
  EXPECT_EQ(t.damaged, (SectorProblems{{{0, 0, 1}, SectorState::kCrcError}}));
  const SectorProblems want = {{{0, 1, 3}, SectorState::kCrcError},
                               {{0, 1, 4}, SectorState::kDeleted},
                               {{0, 1, 5}, SectorState::kMissing}};
  EXPECT_EQ(t.files[1].damaged, want);
  // hello.B lies in sectors 0 and 1 of the same track, right before the damaged ones, so a range
  // one sector too wide would show here.
  EXPECT_TRUE(t.files[0].damaged.empty());
  SectorProblems problems;
  const Bytes got = ReadTrdosFile(view, t, t.files[1], problems);
  EXPECT_EQ(problems, want);
  // What there is, the missing sector as zero bytes.
  ASSERT_EQ(got.size(), 6912u);
  // The missing sector is the file's third, bytes 512 to 767. Filling it with zeros keeps the
  // later data at its offsets.
  EXPECT_TRUE(std::all_of(got.begin() + 512, got.begin() + 768, [](std::uint8_t b) { return b == 0; }));
  // The first sector has a CRC error, yet its bytes are still delivered.
  EXPECT_EQ(got[0], files[1].data[0]);
}

TEST(Trdos, NamesFindFiles) {
  const DiskImage disk = ReadRaw(test::TrdosDisk(EveryType()));
  const TrdosDisk t = *ReadTrdos(SectorView(disk)).disk;
  struct Case {
    const char* name;
    std::vector<std::size_t> found;
  };
  // Names match without regard to case. A name without a type finds every live file that bears it,
  // so hello gives 0 and 5. A deleted file is not found under its old name or the one in the
  // catalogue.
  const Case cases[] = {
      {"hello.B", {0}}, {"HELLO.b", {0}}, {"hello", {0, 5}}, {"screen", {1}}, {"Screen", {1}},
      {"log.#", {3}},   {"gone", {}},     {"\x01one.C", {}},  {"nothing", {}}, {"hello.C", {5}},
  };
  for (const Case& c : cases) EXPECT_EQ(FindTrdosFile(t, c.name).found, c.found) << c.name;
}

TEST(Trdos, OnlyTheMarkMakesADisk) {
  Bytes raw = test::TrdosDisk({});
  // Changes one byte of an otherwise complete disk: byte 0xE7 of the ninth 256-byte sector, at
  // offset 2048 + 231 = 2279. The reason reported is therefore the mark, not an absent system
  // sector.
  raw[8 * 256 + 0xE7] = 0x11;
  const DiskImage disk = ReadRaw(raw);
  const Filesystem found = ReadFilesystem(SectorView(disk));
  EXPECT_EQ(found.kind, FilesystemKind::kNone);
  EXPECT_EQ(found.trdos_miss, TrdosMiss::kNoMark);
  EXPECT_EQ(found.fat_miss, FatMiss::kNoParameters);
}

// --- FAT

const FatEntry* Entry(const FatVolume& v, const std::string& path) {
  // Compares the full path exactly, case included, unlike FindFatEntry. The pointer goes into the
  // volume's entries, so the volume must outlive it; a path that is not listed gives nullptr.
  for (const FatEntry& e : v.entries) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

TEST(Fat, ListsDirectoriesLongNamesDatesAndAttributes) {
  const test::FatSample s = test::SampleFatDisk();
  const DiskImage disk = ReadRaw(s.disk);
  const Filesystem found = ReadFilesystem(SectorView(disk));
  ASSERT_EQ(found.kind, FilesystemKind::kFat);
  const FatVolume& v = *found.fat;
  EXPECT_EQ(v.fat_bits, 12u);
  EXPECT_EQ(v.label, "SAMPLE");
  // The data area starts at sector 12 of 720 and a cluster takes two sectors: (720 - 12) / 2 =
  // 354.
  EXPECT_EQ(v.clusters, 354u);
  EXPECT_EQ(v.free_clusters, 354u - 9u);  // clusters 2-9 and 12
  std::vector<std::string> paths;
  for (const FatEntry& e : v.entries) paths.push_back(e.path);
  // A directory stands before what it holds. PathsFindEntries relies on this order for its
  // indexes.
  EXPECT_EQ(paths, (std::vector<std::string>{"README.TXT", "FRAG.BIN", "GAMES", "GAMES/Long file name.txt",
                                             "GAMES/DEEP", "GAMES/DEEP/X.TXT"}));
  const FatEntry* frag = Entry(v, "FRAG.BIN");
  ASSERT_NE(frag, nullptr);
  EXPECT_EQ(frag->attributes, 0x21);
  EXPECT_EQ(frag->size, 3000u);
  // The chain runs backwards and then jumps ahead, so a reader that took clusters as consecutive
  // would fail. Three clusters of 1024 bytes hold the 3000 bytes.
  EXPECT_EQ(frag->clusters, (std::vector<std::uint32_t>{9, 4, 12}));
  EXPECT_EQ(frag->modified.year, 1995);
  EXPECT_EQ(frag->modified.month, 6);
  EXPECT_EQ(frag->modified.day, 7);
  EXPECT_EQ(frag->modified.hour, 12);
  EXPECT_EQ(frag->modified.minute, 34);
  // FAT keeps seconds in steps of two, so an even value is needed to come back unchanged.
  EXPECT_EQ(frag->modified.second, 56);
  const FatEntry* long_file = Entry(v, "GAMES/Long file name.txt");
  ASSERT_NE(long_file, nullptr);
  EXPECT_EQ(long_file->short_name, "LONGFI~1.TXT");
  EXPECT_EQ(long_file->depth, 1u);
  EXPECT_TRUE(Entry(v, "GAMES/DEEP")->directory);
  // The undamaged sample must raise no fault at all, or the tests that add one could not tell
  // theirs apart.
  for (const FatEntry& e : v.entries) EXPECT_FALSE(e.broken || !e.damaged.empty() || e.repeats) << e.path;
}

TEST(Fat, GetsFragmentedAndNestedFiles) {
  const test::FatSample s = test::SampleFatDisk();
  const DiskImage disk = ReadRaw(s.disk);
  const SectorView view(disk);
  const FatVolume v = *ReadFat(view).volume;
  const std::pair<const char*, const Bytes*> files[] = {
      {"README.TXT", &s.readme}, {"FRAG.BIN", &s.frag}, {"GAMES/Long file name.txt", &s.long_file},
      {"GAMES/DEEP/X.TXT", &s.x}};
  for (const auto& [path, want] : files) {
    SectorProblems problems;
    // The sizes must match too: FRAG.BIN fills 3000 of its 3072 bytes, so the last 72 bytes of
    // cluster 12 must not be returned.
    EXPECT_EQ(ReadFatFile(view, v, *Entry(v, path), problems), *want) << path;
    EXPECT_TRUE(problems.empty());
  }
}

TEST(Fat, BrokenChainsAreFoundWithTheirPlace) {
  struct Case {
    const char* what;
    std::uint32_t cluster, value;  // FRAG.BIN's chain is 9, 4, 12
    ChainBreak want;
  };
  // Each expected break gives the fault, the position in the chain of the last good cluster, that
  // cluster, and the value its FAT entry holds. Setting cluster 4 to 9 leads back to the start, so
  // the break is at index 1. With 354 clusters the valid numbers are 2 to 355, which leaves 900
  // outside. An end mark in cluster 4 leaves 2048 bytes for a file of 3000, so the chain is short.
  const Case cases[] = {
      {"a loop", 4, 9, {ChainFault::kLoop, 1, 4, 9}},
      {"a free cluster", 4, 0, {ChainFault::kFree, 1, 4, 0}},
      {"a bad cluster", 9, 0xFF7, {ChainFault::kBad, 0, 9, 0xFF7}},
      {"out of range", 9, 900, {ChainFault::kOutOfRange, 0, 9, 900}},
      {"reserved value", 9, 0xFF0, {ChainFault::kOutOfRange, 0, 9, 0xFF0}},
      {"short", 4, 0xFFF, {ChainFault::kShort, 1, 4, 0xFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that only one FAT entry is wrong at a time.
    test::FatSample s = test::SampleFatDisk();
    test::PutFat12(s.disk, c.cluster, c.value);
    const DiskImage disk = ReadRaw(s.disk);
    const FatVolume v = *ReadFat(SectorView(disk)).volume;
    const FatEntry* frag = Entry(v, "FRAG.BIN");
    ASSERT_TRUE(frag->broken);
    EXPECT_EQ(frag->broken->fault, c.want.fault);
    EXPECT_EQ(frag->broken->index, c.want.index);
    EXPECT_EQ(frag->broken->cluster, c.want.cluster);
    EXPECT_EQ(frag->broken->value, c.want.value);
  }
  // A first cluster outside the data area: FRAG.BIN is the root's third entry.
  test::FatSample s = test::SampleFatDisk();
  // Directory entries are 32 bytes long and the low byte of the first cluster is at offset 26.
  // Cluster numbers start at 2, so 1 is just below the range.
  s.disk[test::kFatRootOffset + 2 * 32 + 26] = 1;
  const DiskImage disk = ReadRaw(s.disk);
  const FatVolume v = *ReadFat(SectorView(disk)).volume;
  const FatEntry* frag = Entry(v, "FRAG.BIN");
  ASSERT_TRUE(frag->broken);
  EXPECT_EQ(frag->broken->fault, ChainFault::kOutOfRange);
  // No cluster was reached, so the index is 0, the value is the first cluster from the directory
  // entry itself, and the list of clusters stays empty.
  EXPECT_EQ(frag->broken->index, 0u);
  EXPECT_EQ(frag->broken->value, 1u);
  EXPECT_TRUE(frag->clusters.empty());
}

TEST(Fat, ADirectoryPointingToItsAncestorIsListedOnce) {
  test::FatSample s = test::SampleFatDisk();
  // DEEP (cluster 3) gets an entry LOOP for GAMES (cluster 2), its parent;
  // and GAMES's own chain runs on into itself.
  test::PutDirEntry(s.disk, test::FatClusterOffset(3) + 3 * 32, "LOOP       ", 0x10, 2, 0);
  const DiskImage disk = ReadRaw(s.disk);
  const FatVolume v = *ReadFat(SectorView(disk)).volume;
  const FatEntry* loop = Entry(v, "GAMES/DEEP/LOOP");
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(loop->repeats);
  // The sample's six entries and LOOP. The repeated directory is listed but not entered again,
  // otherwise its contents would appear a second time or without end.
  EXPECT_EQ(v.entries.size(), 7u);

  // Cluster 2 now names itself as its successor.
  test::PutFat12(s.disk, 2, 2);
  const DiskImage cyclic = ReadRaw(s.disk);
  const FatVolume c = *ReadFat(SectorView(cyclic)).volume;
  const FatEntry* games = Entry(c, "GAMES");
  ASSERT_TRUE(games->broken);
  EXPECT_EQ(games->broken->fault, ChainFault::kLoop);
  // The cluster is kept once: the chain is cut where it would repeat, and what was read before
  // that stays.
  EXPECT_EQ(games->clusters, (std::vector<std::uint32_t>{2}));
}

TEST(Fat, DamagedSectorsAreNamedOnTheirFileAndDirectory) {
  const test::FatSample s = test::SampleFatDisk();
  DiskImage disk = ReadRaw(s.disk);
  // Logical sector 12 + (c - 2) * 2 on 9 sectors a track, 2 heads.
  auto place = [](std::uint32_t sector) {
    // Turns a logical sector into its place, with 18 sectors to a cylinder. Sector 17 gives
    // cylinder 0, head 17 / 9 % 2 = 1 and ID 17 % 9 + 1 = 9.
    return SectorPlace{static_cast<std::uint8_t>(sector / 18), static_cast<std::uint8_t>(sector / 9 % 2),
                       static_cast<std::uint8_t>(sector % 9 + 1)};
  };
  const std::uint32_t frag_second = 12 + (4 - 2) * 2 + 1;  // cluster 4's second sector
  const std::uint32_t games = 12;                        // GAMES's first sector
  const std::uint32_t fat_copy = 1;                      // the first FAT's first sector
  SectorAt(disk, place(frag_second))->flags |= kFlagCrcError;
  RemoveSector(disk, place(games));
  SectorAt(disk, place(fat_copy))->flags |= kFlagCrcError;
  const SectorView view(disk);
  const FatVolume v = *ReadFat(view).volume;
  // The FAT's sector is read from the second copy.
  EXPECT_TRUE(v.damaged.empty());
  EXPECT_EQ(Entry(v, "FRAG.BIN")->damaged, (SectorProblems{{place(frag_second), SectorState::kCrcError}}));
  // A directory's own sectors are reported on its entry, just as a file's are.
  EXPECT_EQ(Entry(v, "GAMES")->damaged, (SectorProblems{{place(games), SectorState::kMissing}}));
  EXPECT_TRUE(Entry(v, "README.TXT")->damaged.empty());
  // GAMES's entries are lost with its sector; what stays is the root's.
  EXPECT_EQ(v.entries.size(), 3u);
  SectorProblems problems;
  const Bytes got = ReadFatFile(view, v, *Entry(v, "FRAG.BIN"), problems);
  EXPECT_EQ(problems.size(), 1u);
  // Damage does not shorten the file. The bad sector is the second half of the chain's second
  // cluster, bytes 1536 to 2047.
  EXPECT_EQ(got.size(), 3000u);
}

TEST(Fat, ADos1DiskIsReadByItsMediaByte) {
  test::FatSample s = test::SampleFatDisk();
  // No parameter block: the boot sector of DOS 1.x holds only code.
  std::fill(s.disk.begin(), s.disk.begin() + 512, std::uint8_t{0xF6});
  const DiskImage disk = ReadRaw(s.disk);
  const FatVolume v = *ReadFat(SectorView(disk)).volume;
  EXPECT_TRUE(v.parameters.from_media_byte);
  // The fill stopped at byte 512, where the first FAT begins, so the media byte there is still
  // intact.
  EXPECT_EQ(v.parameters.media, 0xFD);
  EXPECT_EQ(v.parameters.total_sectors, 720u);
  EXPECT_EQ(v.entries.size(), 6u);
  // A media byte whose layout the disk does not have is no disk.
  test::FatSample t = test::SampleFatDisk();
  std::fill(t.disk.begin(), t.disk.begin() + 512, std::uint8_t{0xF6});
  // Now the media byte promises a smaller layout than the disk's 9 sectors a track on two sides,
  // so it must be refused rather than believed.
  t.disk[512] = 0xFE;  // 160K: 8 sectors a track, one side
  const DiskImage other = ReadRaw(t.disk);
  EXPECT_EQ(ReadFilesystem(SectorView(other)).kind, FilesystemKind::kNone);
}

TEST(Fat, PathsFindEntries) {
  const test::FatSample s = test::SampleFatDisk();
  const DiskImage disk = ReadRaw(s.disk);
  const FatVolume v = *ReadFat(SectorView(disk)).volume;
  struct Case {
    const char* path;
    std::vector<std::size_t> found;
  };
  // The indexes are those of the list order checked above. Case, a leading or doubled separator
  // and the choice of slash or backslash make no difference, and the short name works as well as
  // the long one. A path is always taken from the root, so X.TXT alone finds nothing.
  const Case cases[] = {
      {"README.TXT", {0}},
      {"readme.txt", {0}},
      {"/readme.txt", {0}},
      {"games/long file name.TXT", {3}},
      {"GAMES\\LONGFI~1.TXT", {3}},
      {"games/deep/x.txt", {5}},
      {"games//deep/x.txt", {5}},
      {"GAMES", {2}},
      {"X.TXT", {}},
      {"deep/x.txt", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FindFatEntry(v, c.path).found, c.found) << c.path;
}

// --- Neither, and names

TEST(Filesystems, ABlankDiskHasNone) {
  // The size is that of 720 sectors of 512 bytes, the same as the FAT sample, so only the contents
  // are at fault.
  const DiskImage disk = ReadRaw(Bytes(368640, 0xF6));
  const Filesystem found = ReadFilesystem(SectorView(disk));
  EXPECT_EQ(found.kind, FilesystemKind::kNone);
  EXPECT_EQ(found.fat_miss, FatMiss::kNoParameters);
  EXPECT_EQ(found.trdos_miss, TrdosMiss::kNoSystemSector);
  const DiskImage empty;
  // An image without tracks fails earlier than a blank one: there is no boot sector to look for
  // parameters in.
  EXPECT_EQ(ReadFilesystem(SectorView(empty)).fat_miss, FatMiss::kNoBootSector);
}

TEST(Filesystems, NamesFromADiskAreOneSafeFileName) {
  // Separators and control bytes each become one underscore, so the length stays the same. Names
  // that are empty or mean a directory become a single underscore. A leading hyphen is replaced as
  // well, since a command could take it for an option, while spaces are kept.
  const std::pair<std::string, std::string> cases[] = {
      {"hello.B", "hello.B"},  {"../etc/passwd", ".._etc_passwd"}, {"..", "_"}, {".", "_"}, {"", "_"},
      {"a\\b", "a_b"},       {std::string("a\x01\x7F\n", 4), "a___"}, {"-", "_"}, {"-rf", "_rf"},
      {"Long file name.txt", "Long file name.txt"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(SafeFileName(name), want) << name;
}

}  // namespace
}  // namespace td0::fs
