// Writes the bundled sample images under examples/ (or the directory given).
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/examples.h"

namespace {

bool Write(const std::string& path, const td0::test::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // False also when the file could not be opened, since a write on a failed stream does nothing.
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "examples";
  for (const auto& [name, bytes] : td0::test::ExampleFiles()) {
    // The first failure ends the run; files already written stay. The directory must exist, as
    // ofstream does not create it.
    if (!Write(dir + "/" + name, bytes)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}
