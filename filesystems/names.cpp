#include "filesystems/names.h"

namespace td0::fs {

namespace {

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

std::vector<std::string> Parts(std::string_view path) {
  std::vector<std::string> parts(1);
  for (const char c : path) {
    if (c == '/' || c == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  // Empty parts (a leading or doubled separator) name nothing.
  std::vector<std::string> kept;
  for (auto& p : parts) {
    if (!p.empty()) kept.push_back(std::move(p));
  }
  return kept;
}

}  // namespace

NameMatch FindTrdosFile(const TrdosDisk& disk, std::string_view name) {
  // Four ways, surest first: with the type, exact; with it, any case; the
  // name alone, exact; alone, any case. The first that finds any decides.
  for (int way = 0; way < 4; ++way) {
    NameMatch match;
    for (std::size_t i = 0; i < disk.files.size(); ++i) {
      const TrdosFile& f = disk.files[i];
      if (f.deleted) continue;
      const std::string candidate = way < 2 ? TrdosNameWithType(f) : TrdosName(f);
      if ((way % 2 == 0 && candidate == name) || (way % 2 == 1 && SameFolded(candidate, name))) {
        match.found.push_back(i);
      }
    }
    if (!match.found.empty()) return match;
  }
  return {};
}

NameMatch FindFatEntry(const FatVolume& volume, std::string_view path) {
  const std::vector<std::string> want = Parts(path);
  NameMatch match;
  if (want.empty()) return match;
  // Each entry's own parts: its directory's parts and its own names; the
  // entries list a directory right before what it holds.
  std::vector<std::size_t> parents;  // by depth: the entry of each open directory
  for (std::size_t i = 0; i < volume.entries.size(); ++i) {
    const FatEntry& e = volume.entries[i];
    parents.resize(e.depth);
    bool same = e.depth + 1 == want.size();
    for (std::size_t d = 0; same && d < e.depth; ++d) {
      const FatEntry& p = volume.entries[parents[d]];
      same = SameFolded(p.short_name, want[d]) || (!p.long_name.empty() && SameFolded(p.long_name, want[d]));
    }
    same = same && (SameFolded(e.short_name, want.back()) ||
                    (!e.long_name.empty() && SameFolded(e.long_name, want.back())));
    if (same) match.found.push_back(i);
    if (e.directory) parents.push_back(i);
  }
  return match;
}

std::string SafeFileName(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    out += c == '/' || c == '\\' || c < 0x20 || c == 0x7F ? '_' : ch;
  }
  if (!out.empty() && out[0] == '-') out[0] = '_';
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
}

}  // namespace td0::fs
