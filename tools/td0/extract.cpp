// td0 extract: the sectors of an image of any format td0 reads as a raw
// image, cylinder by cylinder, side by side, each track's sectors in
// ascending ID order.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/format.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"

namespace td0::cli {

namespace {

using formats::FormatId;

// Takes one image from reading to the raw file: it reads, warns about what reading found, lays the
// sectors out in memory, warns about what that changed, and only then opens the output. A refusal
// by the raw writer therefore leaves the output path untouched. The return value ranks the result:
// failed first, then damaged, then lossy, then done.
Outcome Extract(const std::string& in_path, const std::string& out_path, const formats::RawWriteOptions& shape,
                const formats::ReadOptions& read_options, Worker& worker, Report& report) {
  LoadedImage loaded;
  // A value means the work ends here with that outcome; from the next line on, `loaded` is taken
  // to hold a disk and its format.
  if (const auto stop = ReadForOutput(in_path, out_path, read_options, worker, report, loaded)) return *stop;
  const DiskImage& disk = loaded.read.disk;
  for (const auto& m : disk.mismatches) report.Warn(in_path, DescribeMismatch(disk, m));
  if (disk.salvage) report.Warn(in_path, SalvageText(disk));
  // A salvaged disk was already warned about just above, so it does not get this second message
  // about its end.
  if (disk.end == WalkEnd::kEndOfData && !disk.salvage) {
    report.Warn(in_path, "the image has no end marker; the tracks read are written");
  }
  for (const auto& e : loaded.read.losses) report.Warn(in_path, LossWords(e, disk, loaded.format->id, true));
  formats::WriteOptions options;
  // The next line ties raw.output to `loaded`: both must stay in scope until WriteOutputFile has
  // returned, or the output would point at freed sectors.
  options.raw = shape;
  // The disk outlives the output: its data are written from where they lie.
  options.refer_to_disk = true;
  const formats::WriteResult raw = formats::FormatOf(FormatId::kRaw).write(disk, options);
  // A disk that needs filler ends here when no fill byte was given, which is why the message names
  // --fill.
  if (!raw.ok()) {
    report.Complain(in_path, WriteFailureText(FormatId::kRaw, raw, "give --fill BYTE"));
    return Outcome::kFailed;
  }
  // The marks a raw image cannot show: the sectors are written as read.
  for (const auto& e : raw.output.losses) report.Warn(in_path, LossWords(e, disk, FormatId::kRaw, false));
  // Filler stands where the disk has no sector: said side by side, and
  // loudly when it is so much of the image that the layout is likely wrong.
  const std::uint8_t fill = shape.fill.value_or(0);
  if (raw.filled + raw.left_out != 0) report.Warn(in_path, FillText(raw.tallies, fill));
  // Multiplying avoids the rounding of a division: of 720 sectors written, 72 filled gives 720 >
  // 720 and no warning, 73 gives 730 and warns.
  if (raw.filled * 10 > raw.output.sectors && raw.geometry) {
    std::vector<formats::RawTrackTally> filled, left_out;
    for (const auto& t : raw.tallies) {
      // A track with both kinds of difference goes into both lists and is named twice in the
      // message.
      if (t.filled != 0) filled.push_back(t);
      if (t.left_out != 0) left_out.push_back(t);
    }
    std::string where = "filled on " + TallyTracksText(filled);
    if (!left_out.empty()) where += "; sectors left out on " + TallyTracksText(left_out);
    report.Warn(in_path, std::to_string(raw.filled) + " of the " + std::to_string(raw.output.sectors) +
                             " sectors written are filler, more than a tenth: the geometry (" +
                             GeometryText(*raw.geometry) + ") likely does not fit this disk; the tracks that differ "
                             "from it: " + where);
  }
  const bool written =
      WriteOutputFile(out_path, [&](Stream& out) { return WriteFormatOutput(out, raw.output); }, report,
                      raw.output.size());
  // The result line is skipped when writing fails; the warnings above have been given by then.
  if (!written) return Outcome::kFailed;
  // With the image on stdout, the line about it goes to stderr.
  const bool to_stderr = out_path == kStandardStream;
  // The result line is built in pieces and closed by the "\n" further down, so an early return
  // between them would leave it unfinished.
  report.Result(to_stderr, "%s -> %s: %s", in_path.c_str(), out_path.c_str(),
                raw.geometry ? GeometryText(*raw.geometry).c_str() : "");
  if (raw.filled) {
    report.Result(to_stderr, ", %zu sector%s filled with %s", raw.filled, raw.filled == 1 ? "" : "s",
                  Hex(fill, 2).c_str());
  }
  if (raw.left_out) report.Result(to_stderr, ", %zu sector%s left out", raw.left_out, raw.left_out == 1 ? "" : "s");
  // Counts the losses of reading and of writing together; filled and left out sectors are reported
  // separately and are not part of it.
  const std::size_t lost = loaded.read.losses.size() + raw.output.losses.size();
  if (lost != 0) report.Result(to_stderr, ", lossy: %zu warning%s", lost, lost == 1 ? "" : "s");
  const std::string damage = DamageText(disk);
  if (!damage.empty()) report.Result(to_stderr, ", damaged: %s", damage.c_str());
  report.Result(to_stderr, "\n");
  // Damage outranks loss: a disk that is damaged and also had sectors filled returns kDamaged, so
  // the kLossy outcome is reserved for disks without damage.
  if (!damage.empty()) return Outcome::kDamaged;
  // One filled or left out sector is enough for kLossy, even when no mark was lost.
  return lost + raw.filled + raw.left_out == 0 ? Outcome::kDone : Outcome::kLossy;
}

// A byte as 0..255: decimal digits (a leading zero is still decimal: 010 is
// ten), or 0x and hex digits.
std::optional<std::uint8_t> ParseByte(const std::string& text) {
  // A bare "0x" is too short to count as hex; it is then read as decimal and refused at the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Four digits at most keep the sum far from overflow (0xFFFF at worst) while still allowing
  // leading zeros: 0x00E5 is taken, 00010 is refused.
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
  }
  // Catches what the digit limit lets through, such as 256 or 0x100.
  if (value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

// Parsing and the callback run after this function has returned, so the option values live in
// shared pointers: the options write into them by reference, and the callback's copies of the
// pointers keep them alive. A plain local bound to an option would dangle.
void AddExtractCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("extract", "Write the sectors of images as raw images (cylinder, side, sector ID)");
  auto args = std::make_shared<std::vector<std::string>>();
  auto fill = std::make_shared<std::string>();
  auto shape = std::make_shared<formats::RawWriteOptions>();
  auto geometry = std::make_shared<std::string>();
  auto rules = std::make_shared<OutputRules>();
  auto allow_lossy = std::make_shared<bool>(false);
  cmd->add_option("FILES", *args,
                  "IMAGE OUT: an image and the raw image to write (- is standard input or output); or "
                  "IMAGE... DIR: images and an existing directory to write each into as NAME.img")
      ->required()
      ->type_name("");
  cmd->add_flag("--force", rules->force, "Replace output files that exist (without it they are refused)");
  // Kept as text so that "no --fill" stays distinct from a fill of 0. The validator returns an
  // empty string to accept a value and a message to refuse it, and uses the same ParseByte that
  // later converts the text.
  cmd->add_option("--fill", *fill,
                  "Extract an irregular disk too: every sector the geometry expects and the image lacks or holds "
                  "without data is written as BYTE (0..255, or hex as 0xE5)")
      ->type_name("BYTE")
      ->check(CLI::Validator(
          [](std::string& value) { return ParseByte(value) ? std::string() : "not a byte: " + value; }, ""));
  cmd->add_option("--cylinders", shape->cylinders,
                  "Cut or pad the raw image to N cylinders (e.g. 40 for a 360K disk imaged with a 41st); "
                  "padding takes --fill")
      ->type_name("N")
      ->check(CLI::Range(1, 255));
  cmd->add_option("--sides", shape->sides, "Cut or pad the raw image to N sides (1 or 2); padding takes --fill")
      ->type_name("N")
      ->check(CLI::Range(1, 2));
  AddGeometryOption(*cmd, *geometry);
  AddAllowLossyOption(*cmd, *allow_lossy);
  cmd->footer(
      "Images of every format td0 reads are taken. The geometry is the one most tracks share: the most common sector size, each side's most common\n"
      "set of sector IDs, cylinders from 0 to the last one holding sectors. Without --fill a disk whose\n"
      "tracks do not all fit it, or with a sector without data, is refused naming the first such place.\n"
      "With --fill the sectors filled and left out are counted side by side on stderr, and when more\n"
      "than a tenth of the image is filler the warning names the tracks that differ from the geometry.\n"
      "Exit status: 0 every image written whole and sound, 1 one failed, was refused or damaged, or lost\n"
      "something (marks a raw image cannot show, sectors filled or left out; 0 with --allow-lossy),\n"
      "2 a usage error.");
  auto jobs = std::make_shared<unsigned>(0);
  cmd->add_option("-j,--jobs", *jobs, "Images extracted at once (0, the default: one per hardware thread)")->type_name("N");
  cmd->callback([args, fill, shape, geometry, rules, jobs, allow_lossy, exit_code] {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string problem;
    // Thrown before an image is read, so a bad list of paths is a usage error with nothing
    // written.
    if (!PairOutputs(*args, ".img", *rules, pairs, problem)) throw CLI::ValidationError("extract", problem);
    // The validator has already passed a text that was given, so ParseByte yields a value here;
    // nullopt means the option was left out.
    shape->fill = fill->empty() ? std::nullopt : ParseByte(*fill);
    formats::ReadOptions read_options;
    read_options.geometry = GeometryOption(*geometry);
    *exit_code = ForEachPair(pairs, "extracted", *jobs,
                             [&](const std::string& in, const std::string& out, Worker& worker, Report& report) {
                               // The shape and the read options are shared by the images of the
                               // run, which may be extracted at once, so Extract takes them as
                               // const and must not change them.
                               return Extract(in, out, *shape, read_options, worker, report);
                             },
                             *allow_lossy);
  });
}

}  // namespace td0::cli
