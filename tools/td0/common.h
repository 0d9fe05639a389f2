// What the subcommands share: reading an image file, naming outputs for a
// batch, progress on a terminal, and where messages go (results on stdout,
// complaints and warnings on stderr).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "stream/stream.h"
#include "teledisk/load_error.h"

namespace td0::cli {

// Reads the whole file; on failure returns false with the system's message
// ("No such file or directory") in `error`.
bool ReadImageFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// "PATH: text" on stderr.
void Complain(const std::string& path, const std::string& text);

// Reads the image at in_path for a subcommand that writes out_path: refuses
// (kExitUsage) when out_path is the input itself, by file identity so that a
// link or another spelling is caught too, and complains (kExitImageFailed)
// when it cannot be read. kExitOk with `bytes` filled otherwise.
int ReadImageForOutput(const std::string& in_path, const std::string& out_path,
                       std::vector<std::uint8_t>& bytes);
// Writes the file `path` through `write`, which returns whether its output
// took every byte: to a new file beside it that replaces it only when
// complete, so that a failure or an interruption leaves the old file as it
// was. On failure complains with the system's reason ("No space left on
// device") and returns false.
bool WriteOutputFile(const std::string& path, const std::function<bool(Stream& out)>& write);

// "PATH: warning: text" on stderr.
void Warn(const std::string& path, const std::string& text);

// One line of progress per image on stderr, only when stderr is a terminal
// and the batch holds more than one image.
class Progress {
 public:
  explicit Progress(std::size_t total);
  void Next(const std::string& path);

 private:
  std::size_t total_;
  std::size_t done_ = 0;
  bool shown_;
};

// Runs `one` on each IN, OUT pair with progress shown, prints
// "N images: K <done>, F failed" when there is more than one, and returns the
// worst exit code.
int ForEachPair(const std::vector<std::pair<std::string, std::string>>& pairs, const char* done,
                const std::function<int(const std::string& in, const std::string& out)>& one);

// The IN, OUT pairs of a command that writes one file per image: either
// exactly IN OUT, or IN... DIR with DIR an existing directory, each output
// named after its input (with `extension` in place of the input's, when
// given). Returns false with the reason in `problem` for a usage error: more
// than two arguments without a directory last, an output that is one of the
// inputs, or two inputs that would be written to one file (files compared by
// identity where they exist, so links and other spellings count).
bool PairOutputs(const std::vector<std::string>& args, const char* extension,
                 std::vector<std::pair<std::string, std::string>>& pairs, std::string& problem);

// Why an image does not load, as a sentence: the load's own message, or one
// for the failures that have none.
std::string LoadFailureText(LoadError error);

}  // namespace td0::cli
