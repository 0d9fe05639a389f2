/*
 * Creates a randomly named directory and deletes it with its contents on destruction. The
 * constructor tries up to 100 names, then throws.
 */
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <random>
#include <stdexcept>

namespace td0::test {

TempDir::TempDir() {
  const auto base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("td0-test-" + std::to_string(random() % 1000000000000u));
    // create_directory is false when the name is taken: try another.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failure here instead of throwing from the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace td0::test
