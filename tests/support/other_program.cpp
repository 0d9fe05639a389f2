/*
 * Finds a program on PATH and runs a command on an input file, reporting how it ended. RunProgram
 * writes the image into a working directory, runs the shell command there, and collects the exit
 * status and the file out if there is one.
 */
#include "tests/support/other_program.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "tests/support/disk_records.h"

namespace td0::test {

std::string FindProgram(const std::string& name) {
#if defined(_WIN32)
  (void)name;
  return {};
#else
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "";
  for (std::size_t at = 0; at <= dirs.size();) {
    // For the last entry find gives npos, which min turns into the end of the string; at then
    // passes size() and the loop stops.
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(at, end - at)) / name;
    std::error_code error;
    if (end > at && std::filesystem::is_regular_file(candidate, error) &&
        (std::filesystem::status(candidate, error).permissions() & std::filesystem::perms::owner_exec) !=
            std::filesystem::perms::none) {
      return candidate.string();
    }
    at = end + 1;
  }
  return {};
#endif
}

std::string DescribeOutcome(const ProgramOutcome& o) {
  return "exit " + std::to_string(o.status) + ", " +
         (o.output ? std::to_string(o.output->size()) + " bytes out" : std::string("no output"));
}

ProgramOutcome RunProgram(const TempDir& dir, const std::string& name, const std::string& in,
                          const std::vector<std::uint8_t>& image, const std::string& command) {
  const std::string work = dir.File(name);
  std::filesystem::create_directories(work);
  {
    // The inner block closes the file, so its buffer is flushed before the command opens it.
    std::ofstream out(work + "/" + in, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  const int raw = std::system(("cd '" + work + "' && " + command + " >log.txt 2>&1 </dev/null").c_str());
  ProgramOutcome outcome;
#if defined(_WIN32)
  outcome.status = raw;
#else
  // Death by a signal is reported as 128 plus its number, as shells do: signal 11 gives 139.
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
  if (std::filesystem::exists(work + "/out")) outcome.output = ReadFileBytes(work + "/out");
  return outcome;
}

}  // namespace td0::test
