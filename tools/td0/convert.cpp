// td0 convert: reads a Teledisk image (plain or compressed) or an ImageDisk
// image, told apart by their content, and writes the whole disk as a
// Teledisk, ImageDisk or raw image, chosen by --to or the output's
// extension: every header field, the comment, every track and sector as
// recorded, as far as the output format carries them. Damage and whatever
// the output cannot carry are reported, never passed off as sound.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/edsk.h"
#include "formats/hfe.h"
#include "formats/image_kind.h"
#include "formats/imd.h"
#include "formats/loss.h"
#include "teledisk/image_compression.h"
#include "teledisk/model.h"
#include "teledisk/image_writer.h"
#include "teledisk/raw_image.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"

namespace td0::cli {

namespace {

using formats::Loss;
using formats::LossEntry;
using formats::Losses;

enum class Target { kTeledisk, kImd, kEdsk, kHfe, kRaw };

struct TargetInfo {
  Target target;
  const char* name;       // for --to
  const char* extension;  // of its files in a directory
  const char* noun;       // in a sentence: "an IMD cannot carry it"
  const char* title;      // after a result: "(ImageDisk)"
};

constexpr TargetInfo kTargets[] = {
    {Target::kTeledisk, "td0", ".td0", "a Teledisk image", "Teledisk"},
    {Target::kImd, "imd", ".imd", "an IMD", "ImageDisk"},
    {Target::kEdsk, "dsk", ".dsk", "an Extended DSK", "Extended DSK"},
    {Target::kHfe, "hfe", ".hfe", "an HFE", "HFE"},
    {Target::kRaw, "raw", ".img", "a raw image", "raw"},
};

const TargetInfo& Info(Target target) {
  for (const TargetInfo& t : kTargets) {
    if (t.target == target) return t;
  }
  return kTargets[0];
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<Target> TargetNamed(const std::string& name) {
  const std::string lower = Lower(name);
  for (const TargetInfo& t : kTargets) {
    if (lower == t.name) return t.target;
  }
  return std::nullopt;
}

// The format a file name's extension names, case aside.
std::optional<Target> TargetOfName(const std::string& path) {
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (extension == ".ima") return Target::kRaw;
  for (const TargetInfo& t : kTargets) {
    if (extension == t.extension) return t.target;
  }
  return std::nullopt;
}

// What OUT is written as: --to's format, or what its name says, or Teledisk.
Target TargetFor(const std::optional<Target>& to, const std::string& out) {
  if (to) return *to;
  if (out == kStandardStream) return Target::kTeledisk;
  return TargetOfName(out).value_or(Target::kTeledisk);
}

struct ConvertOptions {
  bool strict = false;
  bool compress = false;
  bool raw_blocks = false;
  bool no_comment = false;
  std::string comment;       // --comment TEXT
  std::string comment_file;  // --comment-file F
  std::string to;            // --to FORMAT
  unsigned jobs = 0;
  OutputRules rules;
};

// What every image of a batch is written with.
struct WriteSettings {
  ImageWriteOptions teledisk;
  formats::ImdWriteOptions imd;
};

// The comment the options ask for: the text with "\n" as line breaks (stored
// as zero bytes for Teledisk, as CR LF for ImageDisk) dated `now`.
void SetComment(const std::string& text, const std::tm& now, WriteSettings& out) {
  out.teledisk.comment = ImageWriteOptions::Comment::kReplace;
  out.teledisk.comment_text.clear();
  for (const char c : text) out.teledisk.comment_text.push_back(c == '\n' ? 0 : static_cast<std::uint8_t>(c));
  while (!out.teledisk.comment_text.empty() && out.teledisk.comment_text.back() == 0) {
    out.teledisk.comment_text.pop_back();
  }
  out.teledisk.comment_time = {static_cast<std::uint8_t>(now.tm_year), static_cast<std::uint8_t>(now.tm_mon),
                               static_cast<std::uint8_t>(now.tm_mday), static_cast<std::uint8_t>(now.tm_hour),
                               static_cast<std::uint8_t>(now.tm_min),  static_cast<std::uint8_t>(now.tm_sec)};
  out.imd.replace_comment = true;
  out.imd.comment_lines.assign(1, std::string());
  for (const char c : text) {
    if (c == '\n') {
      out.imd.comment_lines.emplace_back();
    } else {
      out.imd.comment_lines.back() += c;
    }
  }
  while (!out.imd.comment_lines.empty() && out.imd.comment_lines.back().empty()) out.imd.comment_lines.pop_back();
}

// What the converted file keeps of each kind of damage, said with it.
void WarnDamage(const std::string& path, const DiskImage& disk, Report& report) {
  for (const auto& m : disk.mismatches) {
    const char* kept = m.place == CheckMismatch::Place::kSectorData
                           ? "the sector keeps its data and gets a check that matches it"
                           : "it is written with a check that matches";
    report.Warn(path, DescribeMismatch(disk, m) + "; " + kept);
  }
  if (disk.comment && disk.comment->cut_short) {
    report.Warn(path, "the comment is cut short; what there is of it is kept");
  }
  if (disk.end == WalkEnd::kCutShort) {
    report.Warn(path, "the image is cut short inside a header; the tracks and sectors read before it are kept");
  }
  if (disk.end == WalkEnd::kEndOfData) {
    report.Warn(path, "the image has no end marker; the tracks read are kept and a marker is added");
  }
}

std::string ImdErrorText(const formats::ImdReadResult& r) {
  std::string what;
  switch (r.error) {
    case formats::ImdError::kNone:
      return {};
    case formats::ImdError::kSignature:
      return "ImageDisk signature not found.";
    case formats::ImdError::kNoHeadEnd:
      return "not a sound ImageDisk image: no byte 0x1A ends its text head";
    case formats::ImdError::kTrackCutShort:
      what = "the file ends inside a track's head";
      break;
    case formats::ImdError::kBadMode:
      what = "a mode above 5";
      break;
    case formats::ImdError::kBadHead:
      what = "a head other than 0 or 1";
      break;
    case formats::ImdError::kBadSizeCode:
      what = "a sector size code above 6 that is not 0xFF";
      break;
    case formats::ImdError::kMapsCutShort:
      what = "the file ends inside a track's sector maps";
      break;
    case formats::ImdError::kBadSectorType:
      what = "a sector type above 8";
      break;
    case formats::ImdError::kDataCutShort:
      what = "the file ends inside a sector's data";
      break;
    case formats::ImdError::kTooLarge:
      what = "more sector data than a disk holds";
      break;
  }
  return "not a sound ImageDisk image: " + what + " (track record " + std::to_string(r.track) + ", byte " +
         std::to_string(r.offset) + ")";
}

// Reads the image as its content says it is; false (with the complaint
// made) when it cannot be read. Losses of an ImageDisk read go to `losses`.
bool ReadDisk(const std::string& path, const std::vector<std::uint8_t>& image, Worker& worker, DiskImage& disk,
              Losses& losses, Report& report) {
  switch (formats::DetectImageKind(image)) {
    case formats::ImageKind::kTeledisk:
      disk = ReadDiskImage(image, worker.decoder);
      if (!disk.loads) {
        report.Complain(path, LoadFailureText(disk.error));
        return false;
      }
      return true;
    case formats::ImageKind::kImageDisk: {
      formats::ImdReadResult r = formats::ReadImd(image);
      if (!r.ok()) {
        report.Complain(path, ImdErrorText(r));
        return false;
      }
      disk = std::move(r.disk);
      losses = std::move(r.losses);
      return true;
    }
    case formats::ImageKind::kExtendedDsk:
      report.Complain(path, "an Extended DSK image; td0 reads Teledisk and ImageDisk images");
      return false;
    case formats::ImageKind::kHfe:
      report.Complain(path, "an HFE image; td0 reads Teledisk and ImageDisk images");
      return false;
    case formats::ImageKind::kUnknown:
      break;
  }
  report.Complain(path, "neither a Teledisk nor an ImageDisk image");
  return false;
}

std::string SectorName(const LossEntry& e) { return "sector " + std::to_string(e.value); }

// A loss in words. `noun` names the format that cannot carry it ("an IMD"),
// `reading` says whether it was found reading an ImageDisk (whose losses
// the Teledisk model has).
std::string LossWords(const LossEntry& e, const DiskImage& disk, const char* noun, bool reading) {
  const std::string format = noun;
  std::string place;
  if (e.track != formats::kWholeDisk && e.track < disk.tracks.size()) place = DescribeTrack(disk.tracks[e.track]) + ": ";
  const SectorInfo* sector = nullptr;
  if (!reading && e.track < disk.tracks.size() && e.sector < disk.tracks[e.track].sectors.size()) {
    sector = &disk.tracks[e.track].sectors[e.sector];
  }
  switch (e.what) {
    case Loss::kComment:
      return "the comment is not kept: " + format + " has no place for it";
    case Loss::kCommentText:
      return reading ? "the comment is longer than a Teledisk image holds (65535 bytes); cut after a whole line"
                     : "the comment holds the byte 0x1A, which ends " + format + "'s comment; cut there";
    case Loss::kCommentDate:
      return "the comment's date is no calendar date; " + format + " is dated with the time of the conversion";
    case Loss::kDataRate:
      if (reading) {
        return place + "recorded at " + std::to_string(e.value) + " kbps, not at the " +
               std::to_string(disk.header.data_rate_kbps()) +
               " kbps of most tracks; a disk keeps one data rate, as a Teledisk image does, so it is written at " +
               std::to_string(disk.header.data_rate_kbps()) + " kbps";
      }
      return "the data rate code " + std::to_string(e.value) + " is none Teledisk defines; written as 250 kbps";
    case Loss::kTrackPlace:
      return place + format + " has no place for this track; left out";
    case Loss::kTrackRepeated:
      return place + "a second track at this place; " + format + " holds one track per place, this one is left out";
    case Loss::kTrackOrder:
      return place + "comes after a track at a later place; " + format +
             " keeps its tracks in cylinder order, so the image's order is lost";
    case Loss::kTrackTooLong:
      return place + "its sectors need " + std::to_string(e.value) +
             " bytes of track, more than one rotation holds; written as a longer track";
    case Loss::kTrackTooLarge:
      return place + "more than " + format + " holds in a track; left out";
    case Loss::kTooManySectors:
      return place + "more sectors than " + format + " holds in a track; those after the first " +
             std::to_string(e.value) + " are left out";
    case Loss::kSectorWithoutId:
      return place + SectorName(e) + " has no ID; " + format + " cannot carry it, left out";
    case Loss::kDuplicateMark:
      return place + SectorName(e) + " is marked as a duplicate; " + format +
             " cannot carry the mark, the sector is kept without it";
    case Loss::kSkippedMark:
      return place + SectorName(e) + " was skipped (not allocated); " + format +
             " cannot tell that from a sector without data, written as one";
    case Loss::kMarkWithoutData:
      return place + SectorName(e) + " has no data but a CRC-error or deleted mark; " + format +
             " cannot carry the mark without data, dropped";
    case Loss::kSizeCode:
      return place + SectorName(e) + " has size code " +
             (sector != nullptr ? std::to_string(sector->size_code) : std::string("beyond 8")) + "; " + format +
             " cannot carry it, left out";
    case Loss::kCrcErrorMark:
      return place + SectorName(e) + " was recorded with a data CRC error; " + format +
             " cannot carry the mark, its data are written as read";
    case Loss::kDeletedMark:
      return place + SectorName(e) + " has a deleted-data mark; " + format +
             " cannot carry the mark, its data are written as read";
    case Loss::kSectorSize:
      return place + SectorName(e) +
             " has a size other than 128 << n bytes (up to 16384 with data), which a Teledisk image holds; left out";
  }
  return place + "something is lost";
}

// The raw image of a regular disk, or nothing (with the complaint made).
std::optional<RawImage> RawOf(const std::string& path, const DiskImage& disk, Losses& losses, std::size_t& tracks,
                              std::size_t& sectors, Report& report) {
  const RawPlan plan = PlanRawImage(disk);
  const RawGeometry& g = plan.geometry;
  const char* anyway = "; td0 extract --fill BYTE writes one anyway";
  if (g.image_size() == 0) {
    report.Complain(path, "no sectors with data to lay out as a raw image");
    return std::nullopt;
  }
  if (g.image_size() > kMaxRawImageSize) {
    report.Complain(path, "the raw image would be larger than any disk");
    return std::nullopt;
  }
  if (plan.irregular) {
    report.Complain(path, "irregular disk: " + DescribeIrregularTrack(*plan.irregular) + "; a raw image cannot hold it" +
                              anyway);
    return std::nullopt;
  }
  if (plan.without_data) {
    report.Complain(path, DescribeGridPlace(*plan.without_data) + " has no data; a raw image cannot hold it" + anyway);
    return std::nullopt;
  }
  if (disk.comment) losses.push_back({Loss::kComment});
  // A regular disk's tracks hold exactly the grid's sectors: each one's
  // marks are all the raw image does not show of it.
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const TrackInfo& track = disk.tracks[t];
    for (std::size_t i = 0; i < track.sectors.size(); ++i) {
      const SectorInfo& s = track.sectors[i];
      if ((s.flags & 0x02) != 0) losses.push_back({Loss::kCrcErrorMark, t, i, s.id_sector});
      if ((s.flags & 0x04) != 0) losses.push_back({Loss::kDeletedMark, t, i, s.id_sector});
    }
  }
  tracks = g.cylinders * g.heads.size();
  sectors = tracks * g.sectors_per_track();
  return BuildRawImage(disk, plan, 0);
}

Outcome Convert(const std::string& in_path, const std::string& out_path, Target target,
                const ConvertOptions& options, const WriteSettings& settings, Worker& worker, Report& report) {
  std::vector<std::uint8_t> image;
  if (const int code = ReadImageForOutput(in_path, out_path, image, report); code != kExitOk) {
    return code == kExitUsage ? Outcome::kUsage : Outcome::kFailed;
  }
  DiskImage disk;
  Losses read_losses;
  if (!ReadDisk(in_path, image, worker, disk, read_losses, report)) return Outcome::kFailed;
  const std::string damage = DamageText(disk);
  if (!damage.empty() && options.strict) {
    report.Complain(in_path, "damaged (" + damage + "); not written (--strict)");
    return Outcome::kFailed;
  }
  WarnDamage(in_path, disk, report);

  const TargetInfo& info = Info(target);
  std::vector<std::uint8_t> bytes;
  Losses losses;
  std::size_t tracks = 0, sectors = 0;
  switch (target) {
    case Target::kTeledisk: {
      ImageWriteStats stats;
      bytes = TelediskImageBytes(disk, settings.teledisk, &stats);
      if (bytes.empty()) {
        report.Complain(in_path, "the disk cannot be written as a Teledisk image (a track of 255 or more sectors)");
        return Outcome::kFailed;
      }
      tracks = stats.tracks;
      sectors = stats.sectors;
      break;
    }
    case Target::kImd: {
      formats::FormatOutput out = formats::WriteImd(disk, settings.imd);
      bytes = std::move(out.bytes);
      losses = std::move(out.losses);
      tracks = out.tracks;
      sectors = out.sectors;
      break;
    }
    case Target::kEdsk: {
      formats::FormatOutput out = formats::WriteEdsk(disk);
      bytes = std::move(out.bytes);
      losses = std::move(out.losses);
      tracks = out.tracks;
      sectors = out.sectors;
      break;
    }
    case Target::kHfe: {
      formats::FormatOutput out = formats::WriteHfe(disk);
      bytes = std::move(out.bytes);
      losses = std::move(out.losses);
      tracks = out.tracks;
      sectors = out.sectors;
      break;
    }
    case Target::kRaw: {
      std::optional<RawImage> raw = RawOf(in_path, disk, losses, tracks, sectors, report);
      if (!raw) return Outcome::kFailed;
      bytes = std::move(raw->bytes);
      break;
    }
  }
  for (const LossEntry& e : read_losses) report.Warn(in_path, LossWords(e, disk, "a Teledisk image", true));
  for (const LossEntry& e : losses) report.Warn(in_path, LossWords(e, disk, info.noun, false));
  const std::size_t lost = read_losses.size() + losses.size();
  if (lost != 0 && options.strict) {
    report.Complain(in_path, std::string(info.noun) + " cannot carry all of the disk (" + std::to_string(lost) +
                                 (lost == 1 ? " warning" : " warnings") + "); not written (--strict)");
    return Outcome::kFailed;
  }
  if (options.compress) {
    CompressImageResult compressed = CompressTelediskImage(bytes, worker.encoder);
    if (!compressed.ok()) {
      report.Complain(in_path, "the image cannot be compressed: " + LoadFailureText(compressed.error));
      return Outcome::kFailed;
    }
    bytes = std::move(compressed.image);
  }
  const bool written = WriteOutputFile(
      out_path, [&](Stream& out) { return out.Write(bytes.data(), bytes.size()) == bytes.size(); }, report);
  if (!written) return Outcome::kFailed;
  // With the image on stdout, the line about it goes to stderr.
  const std::string kind = target == Target::kTeledisk ? "" : std::string(" (") + info.title + ")";
  const std::string lossy =
      lost == 0 ? "" : ", lossy: " + std::to_string(lost) + (lost == 1 ? " warning" : " warnings");
  report.Result(out_path == kStandardStream, "%s -> %s: %zu tracks, %zu sectors, %zu bytes%s%s%s%s\n",
                in_path.c_str(), out_path.c_str(), tracks, sectors, bytes.size(), kind.c_str(),
                options.compress ? ", compressed" : "", lossy.c_str(),
                damage.empty() ? "" : (", damaged: " + damage).c_str());
  return damage.empty() ? Outcome::kDone : Outcome::kDamaged;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand(
      "convert", "Write images (Teledisk, plain or compressed, or ImageDisk) as Teledisk, ImageDisk, Extended DSK, HFE or raw images");
  auto args = std::make_shared<std::vector<std::string>>();
  auto options = std::make_shared<ConvertOptions>();
  cmd->add_option("FILES", *args,
                  "IN OUT: an image and the image to write (never the input itself; - is standard "
                  "input or output); or IN... DIR: images and an existing directory to write each into as "
                  "NAME and the format's extension (.td0, .imd, .dsk, .hfe, .img; Teledisk images written as "
                  "td0 keep their names)")
      ->required()
      ->type_name("");
  std::string names;
  for (const TargetInfo& t : kTargets) names += std::string(names.empty() ? "" : ", ") + t.name;
  cmd->add_option("--to", options->to,
                  "The format to write: " + names +
                      " (any case). Without it OUT's extension says (.td0, .imd, .dsk, .hfe, .img or .ima for raw; "
                      "any other is td0), and into a directory td0")
      ->type_name("FORMAT")
      ->check(CLI::Validator(
          [names](std::string& value) {
            return TargetNamed(value) ? std::string() : "not a format td0 writes: " + value + " (" + names + ")";
          },
          ""));
  cmd->add_flag("--force", options->rules.force, "Replace output files that exist (without it they are refused)");
  cmd->add_flag("--strict", options->strict,
                "Refuse to write an image that is damaged (a check that fails, an image cut short, no end "
                "marker) or that the output format cannot carry whole");
  cmd->add_flag("--compress", options->compress,
                "Write compressed images (\"td\", LZSS-Huffman, as Teledisk's advanced compression); td0 only");
  cmd->add_flag("--raw-blocks", options->raw_blocks,
                "Write every sector's data raw instead of as the smallest block (pattern, runs or raw); td0 only");
  auto* comment =
      cmd->add_option("--comment", options->comment,
                      "Write this comment instead of the image's (\\n in TEXT breaks lines), dated now; td0 and imd")
          ->type_name("TEXT");
  auto* comment_file = cmd->add_option("--comment-file", options->comment_file,
                                       "Write the text of file F as the comment, dated now; td0 and imd")
                           ->type_name("F");
  auto* no_comment = cmd->add_flag("--no-comment", options->no_comment, "Write no comment; td0 and imd");
  comment->excludes(comment_file)->excludes(no_comment);
  comment_file->excludes(no_comment);
  cmd->add_option("-j,--jobs", options->jobs, "Images converted at once (default: one per hardware thread)")
      ->type_name("N");
  cmd->footer(
      "The input's format is told from its content: Teledisk (\"TD\", \"td\") or ImageDisk (\"IMD \").\n"
      "The output keeps every header field, the comment, every track and sector in its recorded order with\n"
      "its IDs, flags and data, as far as its format carries them; check values are computed afresh. What\n"
      "the output format cannot carry (a sector without an ID in an ImageDisk, say) is a warning naming\n"
      "the place and what becomes of it, and the result says lossy. A raw image is written only for a\n"
      "regular disk (see td0 extract). A damaged input (a check value that fails, an image or comment cut\n"
      "short, no end marker) is still written, with a warning naming what and what the output keeps.\n"
      "--strict refuses both. Each output is written beside its place and renamed over it when complete:\n"
      "a failure leaves what was there.\n"
      "Exit status: 0 every image written sound (lossy ones too), 1 one failed or was damaged, 2 a usage\n"
      "error (such as OUT being IN, or existing without --force), found before anything is written.");
  cmd->callback([args, options, exit_code] {
    const std::optional<Target> to = options->to.empty() ? std::nullopt : TargetNamed(options->to);
    // Into a directory each output is named for its format; Teledisk
    // images converted to Teledisk keep their names.
    const Target directory_target = to.value_or(Target::kTeledisk);
    const bool keep_names = directory_target == Target::kTeledisk && !args->empty() &&
                            std::all_of(args->begin(), args->end() - 1, [](const std::string& in) {
                              return TargetOfName(in) == Target::kTeledisk;
                            });
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string problem;
    if (!PairOutputs(*args, keep_names ? nullptr : Info(directory_target).extension, options->rules, pairs,
                     problem)) {
      throw CLI::ValidationError("convert", problem);
    }
    for (const auto& [in, out] : pairs) {
      const Target t = TargetFor(to, out);
      if (t != Target::kTeledisk && (options->compress || options->raw_blocks)) {
        throw CLI::ValidationError(options->compress ? "--compress" : "--raw-blocks",
                                   "is for td0 output only, and " + out + " is " + Info(t).name);
      }
      const bool comment_option = options->no_comment || !options->comment.empty() || !options->comment_file.empty();
      if (comment_option && t != Target::kTeledisk && t != Target::kImd) {
        throw CLI::ValidationError("--comment", std::string("a comment is written to td0 and imd output only, and ") +
                                                    out + " is " + Info(t).name);
      }
    }
    // The time of the conversion: for a new comment, and for an ImageDisk
    // head when the disk has no comment.
    const std::time_t now_time = std::time(nullptr);
    std::tm now{};
    localtime_r(&now_time, &now);
    WriteSettings settings;
    settings.teledisk.raw_blocks = options->raw_blocks;
    settings.imd.date = {now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec};
    if (options->no_comment) {
      settings.teledisk.comment = ImageWriteOptions::Comment::kNone;
      settings.imd.replace_comment = true;
    }
    if (!options->comment.empty()) {
      std::string text;
      for (std::size_t i = 0; i < options->comment.size(); ++i) {
        const bool escape = options->comment[i] == '\\' && i + 1 < options->comment.size() &&
                            options->comment[i + 1] == 'n';
        text += escape ? '\n' : options->comment[i];
        i += escape;
      }
      SetComment(text, now, settings);
    }
    if (!options->comment_file.empty()) {
      std::vector<std::uint8_t> bytes;
      std::string error;
      if (!ReadImageFile(options->comment_file, bytes, error)) {
        throw CLI::ValidationError("--comment-file", options->comment_file + ": " + error);
      }
      if (bytes.size() > 0xFFFF) throw CLI::ValidationError("--comment-file", "a comment holds at most 65535 bytes");
      SetComment(std::string(bytes.begin(), bytes.end()), now, settings);
    }
    if (settings.teledisk.comment_text.size() > 0xFFFF) {
      throw CLI::ValidationError("--comment", "a comment holds at most 65535 bytes");
    }
    *exit_code = ForEachPair(pairs, "converted", options->jobs,
                             [&](const std::string& in, const std::string& out, Worker& worker, Report& report) {
                               return Convert(in, out, TargetFor(to, out), *options, settings, worker, report);
                             });
  });
}

}  // namespace td0::cli
