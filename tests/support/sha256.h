// SHA-256, for comparing sector data with the digests listed beside the
// real images.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace td0::test {

// The lowercase hex digest of `data`.
std::string Sha256Hex(std::span<const std::uint8_t> data);

}  // namespace td0::test
