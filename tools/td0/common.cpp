#include "tools/td0/common.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/file.h"
#include "tools/td0/commands.h"

namespace td0::cli {

bool ReadImageFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  bytes.clear();
  std::uint8_t block[1 << 16];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
  // A directory opens but cannot be read: the read's errno says so.
  const bool failed = std::ferror(file) != 0;
  if (failed) error = std::strerror(errno);
  std::fclose(file);
  return !failed;
}

void Complain(const std::string& path, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", path.c_str(), text.c_str());
}

void Warn(const std::string& path, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: warning: %s\n", path.c_str(), text.c_str());
}

Progress::Progress(std::size_t total) : total_(total), shown_(total > 1 && isatty(STDERR_FILENO) == 1) {}

void Progress::Next(const std::string& path) {
  ++done_;
  if (!shown_) return;
  std::fflush(stdout);
  std::fprintf(stderr, "[%zu/%zu] %s\n", done_, total_, path.c_str());
}

bool PairOutputs(const std::vector<std::string>& args, const char* extension,
                 std::vector<std::pair<std::string, std::string>>& pairs, std::string& problem) {
  namespace fs = std::filesystem;
  pairs.clear();
  if (args.size() < 2) {
    problem = "give an image and where to write it";
    return false;
  }
  const fs::path last = args.back();
  std::error_code ec;
  if (!fs::is_directory(last, ec)) {
    if (args.size() > 2) {
      problem = last.string() + " is not a directory; with several images the last argument names one";
      return false;
    }
    // A single pair's output that is its input is refused when it is read.
    pairs.emplace_back(args[0], args[1]);
    return true;
  }
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    fs::path name = fs::path(args[i]).filename();
    if (extension != nullptr) name.replace_extension(extension);
    pairs.emplace_back(args[i], (last / name).string());
  }
  // Files are compared, not names: through a link an output may be another
  // input, which would be overwritten before it is read, or two outputs one
  // file. Outputs that do not exist yet are told apart by their names.
  std::map<platform::FileIdentity, std::string> inputs;
  for (const auto& [in, out] : pairs) {
    if (const auto id = platform::IdentifyFile(in.c_str())) inputs.emplace(*id, in);
  }
  std::map<platform::FileIdentity, std::string> existing;  // output file -> input
  std::map<std::string, std::string> fresh;                // output name -> input
  for (const auto& [in, out] : pairs) {
    const auto id = platform::IdentifyFile(out.c_str());
    if (id) {
      if (const auto input = inputs.find(*id); input != inputs.end()) {
        problem = out + " is the input image " + input->second + "; it is not overwritten";
        return false;
      }
    }
    const std::string* earlier = nullptr;
    if (id) {
      const auto [at, unique] = existing.emplace(*id, in);
      if (!unique) earlier = &at->second;
    } else {
      const auto [at, unique] = fresh.emplace(out, in);
      if (!unique) earlier = &at->second;
    }
    if (earlier != nullptr) {
      problem = *earlier + " and " + in + " would both be written to " + out;
      return false;
    }
  }
  return true;
}

std::string LoadFailureText(LoadError error) {
  if (const char* message = LoadErrorMessage(error)) return message;
  switch (error) {
    case LoadError::kTooLarge:
      return "The disk is larger than a load accepts.";
    case LoadError::kOutOfMemory:
      return "Out of memory.";
    case LoadError::kNoSectors:
      return "No sectors found.";
    default:
      return {};  // every other failure has a message of its own
  }
}

bool WriteOutputFile(const std::string& path, const std::function<bool(Stream& out)>& write) {
  int error = 0;
  const auto file = platform::BeginReplacing(path.c_str(), error);
  if (file == nullptr) {
    Complain(path, "cannot write the file: " + platform::SystemErrorText(error));
    return false;
  }
  if (!write(*file) || !file->Commit()) {
    Complain(path, "writing failed, the file is left as it was: " + platform::SystemErrorText(file->error()));
    return false;
  }
  return true;
}

int ReadImageForOutput(const std::string& in_path, const std::string& out_path,
                       std::vector<std::uint8_t>& bytes) {
  if (platform::IsSameFile(in_path.c_str(), out_path.c_str())) {
    Complain(out_path, "this is the input image; it is not overwritten");
    return kExitUsage;
  }
  std::string error;
  if (!ReadImageFile(in_path, bytes, error)) {
    Complain(in_path, error);
    return kExitImageFailed;
  }
  return kExitOk;
}

int ForEachPair(const std::vector<std::pair<std::string, std::string>>& pairs, const char* done,
                const std::function<int(const std::string& in, const std::string& out)>& one) {
  Progress progress(pairs.size());
  int worst = kExitOk;
  std::size_t written = 0;
  for (const auto& [in, out] : pairs) {
    progress.Next(in);
    const int code = one(in, out);
    if (code == kExitOk) ++written;
    worst = std::max(worst, code);
  }
  if (pairs.size() > 1) {
    std::printf("%zu images: %zu %s, %zu failed\n", pairs.size(), written, done, pairs.size() - written);
  }
  return worst;
}

}  // namespace td0::cli
