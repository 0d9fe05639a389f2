// A host's SpectrumState for tests of the exports: a buffer filled with 0xCD
// (so that a stray write shows), with the two fields at the offsets the
// public header gives, read and written byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "td0_plugin.h"

namespace td0::test {

struct HostState {
  static constexpr std::size_t kSize =
      TD0_SPECTRUM_STATE_MIN_SIZE > 163917 ? TD0_SPECTRUM_STATE_MIN_SIZE : 163917;

  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kSize + 16, 0xCD);

  void* get() { return bytes.data(); }
  std::uint8_t* Data() const {
    std::uint8_t* p = nullptr;
    std::memcpy(&p, bytes.data() + TD0_ATTACHED_DATA_OFFSET, sizeof p);
    return p;
  }
  std::uint32_t Size() const {
    const std::uint8_t* p = bytes.data() + TD0_ATTACHED_DATA_SIZE_OFFSET;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
  }
  std::vector<std::uint8_t> Blob() const { return {Data(), Data() + Size()}; }
  void Attach(const void* data, std::size_t size) {
    std::memcpy(bytes.data() + TD0_ATTACHED_DATA_OFFSET, &data, sizeof data);
    for (int i = 0; i < 4; ++i) {
      bytes[TD0_ATTACHED_DATA_SIZE_OFFSET + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
  }
  void Attach(const std::vector<std::uint8_t>& blob) { Attach(blob.data(), blob.size()); }
};

}  // namespace td0::test
