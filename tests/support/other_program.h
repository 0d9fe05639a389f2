// Running another program's reader as a judge of what we write: found on
// PATH, run in a directory of its own on one input file, its exit status
// and output file kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace td0::test {

// The program's path when it is on PATH; never on Windows, where none of
// the judges is built.
std::string FindProgram(const std::string& name);

struct ProgramOutcome {
  int status = -1;
  std::optional<std::vector<std::uint8_t>> output;  // none when the program wrote no file
  bool operator==(const ProgramOutcome&) const = default;
};

// "exit 0, 4608 bytes out".
std::string DescribeOutcome(const ProgramOutcome& outcome);

// Runs `command` (which names the file `in` and writes "out") in dir/name,
// with `image` written there as `in`; stdin empty, its talk in log.txt.
ProgramOutcome RunProgram(const TempDir& dir, const std::string& name, const std::string& in,
                          const std::vector<std::uint8_t>& image, const std::string& command);

}  // namespace td0::test
